#pragma once
// Runs a program as a child process and collects what it printed.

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

// Runs the tool under test with the arguments.
ToolRun runTool(const std::vector<std::string>& arguments);

}  // namespace xs
