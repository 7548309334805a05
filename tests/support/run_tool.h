#pragma once
// Runs a program as a child process and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace xs {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the arguments; prefix (e.g. {"setpriv", "--reuid=65534", ...})
// is put before it when given.
ToolRun runProgram(const std::vector<std::string>& argv);

// The command line of the tool under test, before its arguments: the one built beside the
// tests, or the command that the environment variable XS_TOOL_COMMAND holds (its words cut at
// blanks, e.g. "chroot /empty /xlsx-sparkline"), so that the same cases run against another
// build of it.
std::vector<std::string> toolCommand();

// Runs the tool under test (toolCommand()) with the arguments.
ToolRun runTool(const std::vector<std::string>& arguments);

// Permission bits don't stop root: run as root, these give the command line that runs the
// tool as the unprivileged user nobody (uid and gid 65534, through setpriv), from a copy in toolDir that
// nobody can reach whatever the permissions of the build directory's parents. wrapper (for
// example {"prlimit", "--fsize=4096"}) goes between setpriv and the tool. Run as any other
// user, the bits already hold for it and the tool runs as it is, behind the wrapper.
std::vector<std::string> asNobody(const std::filesystem::path& toolDir,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& wrapper = {});

}  // namespace xs
