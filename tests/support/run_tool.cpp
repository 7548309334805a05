/*
 * Runs a program to its end and returns its exit status and captured output, and makes the command
 * lines for running the tool. runTool puts the arguments behind toolCommand's words and hands them
 * to runProgram. asNobody starts nothing: it only prepares an argument vector for the caller to
 * run.
 */
#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/temp_dir.h"

extern char** environ;

namespace xs {

ToolRun runProgram(const std::vector<std::string>& argv) {
  // The program's output goes to files in the tests' temporary folder (TMPDIR respected).
  TempDir dir;
  const std::string outPath = (dir.path() / "out").string();
  const std::string errPath = (dir.path() / "err").string();
  // Close-on-exec keeps these descriptors out of the program, while the copies made as 1 and 2
  // stay open in it. Files, unlike pipes, can't fill up and block it before waitpid returns.
  int outFd = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int errFd = ::open(errPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // A program that reads its standard input finds the end at once instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // These pointers borrow the strings of argv, which must stay unchanged until the spawn.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ToolRun run;
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported as shells do it: signal 11 gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

std::vector<std::string> toolCommand() {
  const char* command = std::getenv("XS_TOOL_COMMAND");
  if (command == nullptr || *command == '\0') return {XS_TOOL_PATH};
  std::vector<std::string> words;
  // Splits at whitespace only, without quoting, so a path containing a space would become two
  // words.
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

ToolRun runTool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = toolCommand();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv);
}

std::vector<std::string> asNobody(const std::filesystem::path& toolDir,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& wrapper) {
  // Root passes permission checks that would stop other users.
  if (::geteuid() != 0) {
    // Any other user already obeys the permission bits: the tool runs as it is.
    std::vector<std::string> argv(wrapper);
    argv.push_back(XS_TOOL_PATH);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  std::filesystem::path tool = toolDir / "xlsx-sparkline";
  std::filesystem::copy_file(XS_TOOL_PATH, tool, std::filesystem::copy_options::overwrite_existing);
  ::chmod(toolDir.c_str(), 0755);
  ::chmod(tool.c_str(), 0755);
  std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // The wrapper comes after setpriv, so it too runs as the unprivileged user.
  argv.insert(argv.end(), wrapper.begin(), wrapper.end());
  argv.push_back(tool.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace xs
