#pragma once
// Replacing a file's content so that a failure at any point leaves the old file as it was:
// the new content goes to a temporary file beside it, is flushed to disk, and is renamed
// over the old file. A symbolic link keeps being a link: its final target is replaced. The
// replaced file keeps its permission bits (and, where allowed, its owner).
//
// Where the directory doesn't allow a new file but the file itself is writable, the
// content is collected in memory and written over the file in place; should that write
// fail, the file's old content, when the caller has it, is written back.

#include <memory>
#include <span>
#include <string>

#include "base/failure.h"

namespace xs {

class FileReplacement {
 public:
  // Checks that the file can be opened for writing (a missing file will be created) and
  // prepares the temporary file. displayPath is the path as the messages show it; oldContent,
  // when not empty, is the file's content as it is now, kept alive until the commit.
  [[nodiscard]] static Result<FileReplacement> begin(
      const std::string& path, const std::string& displayPath,
      std::span<const unsigned char> oldContent = {});
  FileReplacement(FileReplacement&&) noexcept;
  FileReplacement& operator=(FileReplacement&&) noexcept;
  // Without a successful commit the temporary file is removed and the file is untouched.
  ~FileReplacement();

  [[nodiscard]] Status write(std::span<const unsigned char> bytes);
  // Flushes the new content to disk and puts it in the file's place.
  [[nodiscard]] Status commit();

 private:
  struct State;
  explicit FileReplacement(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace xs
