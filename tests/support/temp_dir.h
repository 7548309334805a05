#pragma once
// A fresh directory under the system's temporary directory, removed with its contents when
// the object goes out of scope.

#include <filesystem>
#include <string>
#include <string_view>

namespace xs {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file in the directory and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; an empty string when it can't be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace xs
