#include "files/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "files/files_failures.h"
#include "files/path.h"

namespace xs {

namespace {

// A run that finds the file replaced after waiting for its lock starts over; each new start
// needs another run to have replaced the file meanwhile, so this many is never reached in
// practice.
constexpr int kMaxAttempts = 10000;

}  // namespace

Result<LockedFile> LockedFile::open(const std::string& path, const std::string& displayPath,
                                    FileAccess access) {
  const bool readOnly = access == FileAccess::kReadOnly;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    LockedFile file;
    file.displayPath_ = displayPath;

    // The links are resolved here, once: from now on the file is its folder and its name.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return fail(systemFailureText("open", displayPath, errno));
    std::string full(resolved.get());
    auto slash = full.rfind('/');
    std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    file.name_ = full.substr(slash + 1);
    if (file.name_.empty()) return fail(systemFailureText("read", displayPath, EISDIR));

    file.directory_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    file.directoryReadable_ = static_cast<bool>(file.directory_);
    if (!file.directory_) {
      file.directory_ = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // The folder is named where it is the one that can't be opened.
    if (!file.directory_) return fail(systemFailureText("open", folder, errno));
    file.folder_ = folder;
    const int dir = file.directory_.get();

    // Anything but a regular file is refused before it is opened: a named pipe would block,
    // a device could be read without end or act on being opened.
    struct stat named {};
    if (::fstatat(dir, file.name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was resolved: resolve again
      return fail(systemFailureText("open", displayPath, errno));
    }
    if (S_ISLNK(named.st_mode)) continue;  // made a link since it was resolved
    if (S_ISDIR(named.st_mode)) return fail(systemFailureText("read", displayPath, EISDIR));
    if (!S_ISREG(named.st_mode)) return fail(pathFailureText("open", displayPath, files_failures::kNotARegularFile));

    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (readOnly) {
      file.writeError_ = EBADF;
    } else {
      file.file_ = FileDescriptor(::openat(dir, file.name_.c_str(), O_RDWR | kFlags));
      if (!file.file_) file.writeError_ = errno;
    }
    if (!file.file_) {
      file.file_ = FileDescriptor(::openat(dir, file.name_.c_str(), O_RDONLY | kFlags));
      if (!file.file_) {
        if (errno == ELOOP || errno == ENOENT) continue;
        return fail(systemFailureText("open", displayPath, errno));
      }
    }
    if (::fstat(file.file_.get(), &file.status_) != 0) {
      return fail(systemFailureText("open", displayPath, errno));
    }
    if (!S_ISREG(file.status_.st_mode)) {
      return fail(pathFailureText("open", displayPath, files_failures::kNotARegularFile));
    }

    // A shared lock still waits for a run that saves: when that run writes the file in
    // place, the content is whole only once it lets go. A save that renames a new file over
    // the name leaves this descriptor on the old file, whole: the check below sees the
    // replacement and starts over on the new one.
    while (::flock(file.file_.get(), readOnly ? LOCK_SH : LOCK_EX) != 0) {
      if (errno != EINTR) return fail(systemFailureText("open", displayPath, errno));
    }
    // A run that held the lock may have replaced the file meanwhile: the lock taken is then
    // the old file's, and the path names a new one.
    struct stat now {};
    if (::fstatat(dir, file.name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(now, file.status_)) {
      continue;
    }
    if (::fstat(file.file_.get(), &file.status_) != 0) {
      return fail(systemFailureText("open", displayPath, errno));
    }
    return file;
  }
  return fail(pathFailureText("open", displayPath, files_failures::kReplacedTooOften));
}

void LockedFile::unlock() {
  if (file_) ::flock(file_.get(), LOCK_UN);
}

Result<ByteBuffer> LockedFile::read() const {
  struct stat info {};
  if (::fstat(file_.get(), &info) != 0) return fail(systemFailureText("read", displayPath_, errno));
  // A buffer of the file's size and one byte more, so that its end is seen without growing;
  // its bytes are left unwritten until the read fills them.
  ByteBuffer bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  bytes.resize(bytes.capacity());
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::pread(file_.get(), bytes.data() + filled, bytes.size() - filled,
                        static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemFailureText("read", displayPath_, errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace xs
