#pragma once
// Command-line cases as a table: the files a run is given, its arguments, and what it must
// print, return and change. Every case also asserts that standard error is empty, that the
// run leaves no other file beside its own, and that each file it changed opens and has every
// worksheet read with namespaces (support/namespace_check.h).

#include <string>
#include <vector>

namespace xs {

struct CliFile {
  std::string mark;  // stands for the file's path in the arguments and the expected output
  std::string name;  // the file's name in the case's own folder
  std::string bytes;
  bool changes = false;  // whether the run changes it
};

struct CliCase {
  std::string what;
  std::vector<CliFile> files;
  std::vector<std::string> arguments;
  std::string out;  // standard output
  int status = 0;
};

// Runs the tool once per case, each in a fresh folder, and checks it as above.
void expectCliCases(const std::vector<CliCase>& cases);

}  // namespace xs
