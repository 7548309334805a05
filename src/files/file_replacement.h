#pragma once
// Replacing a locked file's content so that a failure at any point leaves the old file as it
// was: the new content goes to a new file in the same folder (unnamed where the file system
// allows it, so that even a killed process leaves nothing behind), is flushed to disk, gets
// the old file's permission bits, owner (where allowed), extended attributes and access
// control lists (where allowed), and is renamed over the old file's name. Before the rename
// the name must still be the locked file's: a file put in its place since is never
// overwritten. Should the name be gone, the new file takes it.
//
// Where the folder doesn't allow a new file but the file itself is writable, the content is
// collected in memory and written over the file in place, with the signals that would end
// the process held back until the file is whole again; should that write fail, the file's
// old content, read again through its descriptor, is written back.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <span>

#include "base/failure.h"
#include "files/locked_file.h"

namespace xs {

// The system calls a replacement makes, each through this table, so that a test can make any
// one of them fail. Only tests change it; it holds the system's own functions otherwise.
struct ReplacementCalls {
  int (*openat)(int, const char*, int, ...);
  int (*fchmod)(int, mode_t);
  ssize_t (*write)(int, const void*, std::size_t);
  int (*fsync)(int);
  int (*fstatat)(int, const char*, struct stat*, int);
  int (*linkat)(int, const char*, int, const char*, int);
  int (*renameat)(int, const char*, int, const char*);
  int (*close)(int);
};
ReplacementCalls& replacementCalls();

class FileReplacement {
 public:
  // Checks that the file can be written (its own permissions, whatever the folder allows) and
  // prepares the new file. The locked file must outlive the replacement. Failures: "open
  // PATH: ..." (the workbook may not be written), "create a file in FOLDER: ..." (the new
  // file could not be made in the workbook's folder).
  [[nodiscard]] static Result<FileReplacement> begin(const LockedFile& file);
  FileReplacement(FileReplacement&&) noexcept;
  FileReplacement& operator=(FileReplacement&&) noexcept;
  // Without a successful commit the new file is removed and the file is untouched.
  ~FileReplacement();

  [[nodiscard]] Status write(std::span<const unsigned char> bytes);
  // Flushes the new content to disk, closes it (a failed close refuses the save) and puts it
  // in the file's place; that rename (or link, where the name is gone) is the last step that
  // can fail: once the new content has the name, the commit succeeds. Failure texts:
  // "write PATH: ..." and "write PATH: replaced by another file since it was read".
  [[nodiscard]] Status commit();

 private:
  struct State;
  explicit FileReplacement(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace xs
