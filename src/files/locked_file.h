#pragma once
// The workbook's file, opened once: symbolic links are resolved when it is opened and never
// again; from then on the file is reached through its descriptor, and its name through the
// descriptor of the folder that holds it. An advisory lock (flock) on it is held until it is
// released: an exclusive one for a run that may save, so that runs on the same file take
// turns from the read to the save; a shared one for a run that only reads, so that readers
// don't wait for each other and none reads a file that a save is writing in place.

#include <sys/stat.h>

#include <string>

#include "base/byte_buffer.h"
#include "base/failure.h"
#include "files/file_descriptor.h"

namespace xs {

// Whether two status records are of the same file: the same device and inode.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class FileAccess {
  kReadWrite,  // opened for writing where the permissions allow it; an exclusive lock
  kReadOnly,   // opened for reading only; a shared lock
};

class LockedFile {
 public:
  LockedFile() = default;  // no file

  // Opens the file at path and locks it, waiting for a run that holds the lock. Only a
  // regular file is taken. Should another run replace the file while this one waits, the
  // path is resolved again, so that the lock held is always the lock of the file the path
  // names. displayPath is the path as the messages show it. Failures: "open PATH: ...",
  // "open FOLDER: ..." (the folder, links resolved, could not be opened), "read PATH: is a
  // directory", "open PATH: not a regular file".
  [[nodiscard]] static Result<LockedFile> open(const std::string& path,
                                               const std::string& displayPath,
                                               FileAccess access = FileAccess::kReadWrite);

  // Releases the lock before the file is closed: a reader that holds the content in memory
  // lets a run that waits to save go on.
  void unlock();

  // The file's whole content, read through the descriptor from its start. Failure:
  // "read PATH: ...".
  [[nodiscard]] Result<ByteBuffer> read() const;

  bool isOpen() const { return static_cast<bool>(file_); }
  // Open for reading and writing when writeError() is 0, else for reading only.
  int descriptor() const { return file_.get(); }
  // Why the file could not be opened for writing (an errno value; EBADF when it was opened
  // read-only), or 0.
  int writeError() const { return writeError_; }
  int directory() const { return directory_.get(); }
  // The file's name in its folder, and whether the folder could be opened for reading
  // (needed to flush a rename to disk).
  const std::string& name() const { return name_; }
  bool directoryReadable() const { return directoryReadable_; }
  const std::string& displayPath() const { return displayPath_; }
  // The folder's path, links resolved: named by failures of the folder itself.
  const std::string& folder() const { return folder_; }
  // Device, inode, mode and owner as they were when the lock was taken.
  const struct stat& status() const { return status_; }

 private:
  FileDescriptor file_;
  FileDescriptor directory_;
  bool directoryReadable_ = false;
  std::string name_;
  std::string folder_;
  std::string displayPath_;
  struct stat status_ {};
  int writeError_ = 0;
};

}  // namespace xs
