#pragma once
// What the tool asks for: one sparkline per pair of target cell and source range.

#include <string>
#include <vector>

namespace xs {

struct SparklineRequest {
  std::vector<std::string> locations;  // target cells, taken as they come ("F2")
  std::vector<std::string> ranges;     // source ranges, taken as they come ("Sheet1!A2:E2")
  bool markers = false;                // written as markers="1" on the group when true
};

}  // namespace xs
