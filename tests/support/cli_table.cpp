/*
 * Runs each table case in its own temporary folder: writes the files, puts their real paths in
 * place of the marks, runs the tool, then compares output, status and the files left on disk.
 * Paths are known only at run time, so arguments and expected output go through the same
 * substitution.
 */
#include "support/cli_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/namespace_check.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace xs {

namespace {

// The text with each file's mark replaced by its path, longer marks first ("@t" before "@").
std::string filled(std::string text, const std::vector<CliFile>& files,
                   const std::vector<std::string>& paths) {
  // Sorts indices rather than the files, so that files[i] and paths[i] still belong together.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a].mark.size() > files[b].mark.size(); });
  for (std::size_t i : order) {
    const std::string& mark = files[i].mark;
    // Searching resumes after the inserted path, so a mark that occurs within that path is not
    // expanded again by this loop.
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += paths[i].size()) {
      text.replace(at, mark.size(), paths[i]);
    }
  }
  return text;
}

void expectCase(const CliCase& c) {
  TempDir dir;
  std::vector<std::string> paths;
  for (const CliFile& file : c.files) paths.push_back(dir.write(file.name, file.bytes));
  std::vector<std::string> arguments;
  for (const std::string& a : c.arguments) arguments.push_back(filled(a, c.files, paths));
  ToolRun run = runTool(arguments);
  EXPECT_EQ(run.out, filled(c.out, c.files, paths));
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, "");
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    SCOPED_TRACE(c.files[i].name);
    // Compares content, so a file rewritten with identical bytes counts as unchanged.
    const bool changed = readFile(paths[i]) != c.files[i].bytes;
    EXPECT_EQ(changed, c.files[i].changes);
    if (changed) {
      EXPECT_EQ(worksheetNamespaceFault(paths[i]), "");
    }
  }
  // Counts the folder's direct entries; a temporary file left behind by the run makes the count
  // too high.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {})),
            c.files.size());
}

}  // namespace

void expectCliCases(const std::vector<CliCase>& cases) {
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectCase(c);
  }
}

}  // namespace xs
