#pragma once
// The entries of the package's content-types part, as the workbook keeps them once read.

#include <string>
#include <vector>

namespace xs {

// One Default or Override element: its Extension or PartName as written, and its content type.
struct ContentTypeEntry {
  std::string key;
  std::string contentType;
};

// The Defaults and the Overrides of the content-types part, each in document order.
struct ContentTypes {
  std::vector<ContentTypeEntry> defaults;
  std::vector<ContentTypeEntry> overrides;
};

}  // namespace xs
