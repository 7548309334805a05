#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "files/file_descriptor.h"
#include "files/path.h"
#include "files/signal_guard.h"
#include "files/files_failures.h"

namespace xs {

ReplacementCalls& replacementCalls() {
  static ReplacementCalls calls{::openat, ::fchmod, ::write, ::fsync, ::fstatat, ::linkat, ::renameat, ::close};
  return calls;
}

namespace {

// How much of the new file is written before it is handed to write-back.
constexpr std::uint64_t kEarlyFlush = std::uint64_t{8} << 20;

// ".NAME.XXXXXX" with six random letters or digits; the file's name is shortened so that the
// whole fits in a folder entry.
std::string temporaryName(const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (auto& r : random) r = static_cast<unsigned char>(seed >>= 5);
  }
  std::string out = "." + name.substr(0, NAME_MAX - 8) + ".";
  for (unsigned char r : random) out.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return out;
}

// Has make(name) make an entry in the folder dir under fresh temporary names for the file
// name until one is free; make returns 0 or the errno of its failure. The name is guarded (a
// signal removes it) from just before make runs. Returns the name taken, or the errno of the
// first failure other than a name being taken (EEXIST after 100 names taken).
template <class Make>
std::expected<std::string, int> underTemporaryName(int dir, const std::string& name, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporaryName(name);
    setGuardedName(dir, temporary);
    const int error = make(temporary);
    if (error == 0) return temporary;
    setGuardedName(-1, "");
    if (error != EEXIST) return std::unexpected(error);
  }
  return std::unexpected(EEXIST);
}

Status pwriteAll(int fd, std::span<const unsigned char> bytes, off_t offset,
                 const std::string& displayPath) {
  const unsigned char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = offset < 0 ? replacementCalls().write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemFailureText("write", displayPath, errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return {};
}

// Extended attributes, access control lists among them, go from the old file to the new one
// as far as the file system and the process's privileges allow; what can't be copied is
// left behind without a failure, as a rename would leave all of it.
void copyExtendedAttributes(int from, int to) {
  std::vector<char> names(1024);
  ssize_t listed;
  while ((listed = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) {
    ssize_t needed = ::flistxattr(from, nullptr, 0);
    if (needed < 0) return;
    names.resize(static_cast<std::size_t>(needed) + 1);
  }
  if (listed <= 0) return;
  std::vector<char> value(4096);
  for (const char* name = names.data(); name < names.data() + listed;
       name += std::char_traits<char>::length(name) + 1) {
    ssize_t size;
    while ((size = ::fgetxattr(from, name, value.data(), value.size())) < 0 && errno == ERANGE) {
      ssize_t needed = ::fgetxattr(from, name, nullptr, 0);
      if (needed < 0) break;
      value.resize(static_cast<std::size_t>(needed) + 1);
    }
    if (size >= 0) (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
  }
}

}  // namespace

struct FileReplacement::State {
  const LockedFile* file = nullptr;
  FileDescriptor fd;      // the new file; none when writing in place
  bool unnamed = false;   // made with O_TMPFILE: it has no name until it is linked
  std::string temporary;  // the new file's name in the folder while it has one
  std::vector<unsigned char> inPlaceContent;  // collected when writing in place
  bool committed = false;
  bool guarded = false;
  // The new file's bytes written, and how many of them were handed to write-back early.
  std::uint64_t bytesWritten = 0;
  std::uint64_t bytesFlushed = 0;

  const std::string& displayPath() const { return file->displayPath(); }
  bool inPlace() const { return !fd; }

  // The ways of putting the new content in the file's place, and the steps they share.
  Status writeInPlace();
  Result<bool> nameGone() const;
  Status linkUnnamed();
  Status closeNew();
  Status renameNamed(bool nameGone);
  void afterCommit();

  ~State() {
    if (!temporary.empty() && !committed) ::unlinkat(file->directory(), temporary.c_str(), 0);
    if (guarded) releaseGuard();
  }
};

FileReplacement::FileReplacement(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept = default;
FileReplacement::~FileReplacement() = default;

Result<FileReplacement> FileReplacement::begin(const LockedFile& file) {
  if (!file.isOpen()) return fail(systemFailureText("open", file.displayPath(), EBADF));
  // The file must be writable by us, whatever the folder would allow.
  if (file.writeError() != 0) {
    return fail(systemFailureText("open", file.displayPath(), file.writeError()));
  }
  auto state = std::make_unique<State>();
  state->file = &file;
  installGuard();
  state->guarded = true;
  const int dir = file.directory();

  state->fd = FileDescriptor(replacementCalls().openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  state->unnamed = static_cast<bool>(state->fd);
  int error = errno;
  if (!state->fd && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
    // No unnamed files here: a named one, removed again on failure or on a signal.
    auto named = underTemporaryName(dir, file.name(), [&state, dir](const std::string& name) {
      state->fd = FileDescriptor(
          replacementCalls().openat(dir, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
      return state->fd ? 0 : errno;
    });
    if (named) {
      state->temporary = std::move(*named);
    } else {
      error = named.error();
    }
  }
  if (!state->fd) {
    if (error == EACCES || error == EPERM || error == EROFS) {
      return FileReplacement(std::move(state));  // the folder refuses: write in place
    }
    // The workbook itself was opened: what failed is the new file in its folder.
    return fail(systemFailureText("create a file in", file.folder(), error));
  }

  // The new file gets the old one's owner (where allowed: only a privileged process may give
  // a file away), permission bits and extended attributes.
  const int fd = state->fd.get();
  const struct stat& old = file.status();
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // An ordinary user's new file is its own.
  }
  if (replacementCalls().fchmod(fd, old.st_mode & 07777) != 0) {
    return fail(systemFailureText("open", file.displayPath(), errno));
  }
  copyExtendedAttributes(file.descriptor(), fd);
  return FileReplacement(std::move(state));
}

Status FileReplacement::write(std::span<const unsigned char> bytes) {
  if (state_->inPlace()) {
    state_->inPlaceContent.insert(state_->inPlaceContent.end(), bytes.begin(), bytes.end());
    return {};
  }
  State& s = *state_;
  if (auto wrote = pwriteAll(s.fd.get(), bytes, -1, s.displayPath()); !wrote) return wrote;
  s.bytesWritten += bytes.size();
  // Each stretch of kEarlyFlush bytes starts on its way to the disk as soon as it is written,
  // so that the fsync of the commit finds little left to do. Only a start: a failure shows at
  // the fsync.
  if (s.bytesWritten - s.bytesFlushed >= kEarlyFlush) {
    ::sync_file_range(s.fd.get(), static_cast<off_t>(s.bytesFlushed),
                      static_cast<off_t>(s.bytesWritten - s.bytesFlushed), SYNC_FILE_RANGE_WRITE);
    s.bytesFlushed = s.bytesWritten;
  }
  return {};
}

Status FileReplacement::commit() {
  State& s = *state_;
  if (s.inPlace()) return s.writeInPlace();
  if (replacementCalls().fsync(s.fd.get()) != 0) return fail(systemFailureText("write", s.displayPath(), errno));
  // Whether the name still belongs to the file read is asked first, so that the unnamed
  // file's temporary name (which a SIGKILL would leave behind) lasts only from its link to the
  // rename. It is linked while its descriptor is open; then every new file is closed before it
  // takes the file's name, so that nothing can fail once it has.
  const auto nameGone = s.nameGone();
  if (!nameGone) return std::unexpected(nameGone.error());
  if (s.unnamed) {
    if (auto linked = s.linkUnnamed(); !linked) return linked;
  }
  if (auto closed = s.closeNew(); !closed) return closed;
  if (auto renamed = s.renameNamed(*nameGone); !renamed) return renamed;
  s.afterCommit();
  return {};
}

Status FileReplacement::State::writeInPlace() {
  // The file is whole before and after; a signal that would end the process waits until it
  // is whole again.
  SignalBlock block;
  const int descriptor = file->descriptor();
  auto old = file->read();
  if (!old) return std::unexpected(old.error());
  Status written = pwriteAll(descriptor, inPlaceContent, 0, displayPath());
  if (written && ::ftruncate(descriptor, static_cast<off_t>(inPlaceContent.size())) != 0) {
    written = fail(systemFailureText("write", displayPath(), errno));
  }
  if (written && ::fsync(descriptor) != 0) written = fail(systemFailureText("write", displayPath(), errno));
  if (!written) {
    // Put the old content back; the failure reported is the first one.
    (void)pwriteAll(descriptor, *old, 0, displayPath());
    (void)::ftruncate(descriptor, static_cast<off_t>(old->size()));
    (void)::fsync(descriptor);
    return written;
  }
  committed = true;
  return {};
}

// Whether the file's name is gone. The name must still be the file that was read; a file put
// there since is not replaced.
Result<bool> FileReplacement::State::nameGone() const {
  struct stat now {};
  if (replacementCalls().fstatat(file->directory(), file->name().c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(systemFailureText("write", displayPath(), errno));
    return true;
  }
  if (!sameFile(now, file->status())) {
    return fail(pathFailureText("write", displayPath(), files_failures::kReplacedSinceRead));
  }
  return false;
}

// The unnamed file gets a temporary name in the folder (the descriptor itself can only be
// linked with /proc or a privilege), to be renamed once it is closed.
Status FileReplacement::State::linkUnnamed() {
  const int dir = file->directory();
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd.get());
  auto named = underTemporaryName(dir, file->name(), [this, dir, &procPath](const std::string& name) {
    int linked = replacementCalls().linkat(AT_FDCWD, procPath.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) {
      linked = replacementCalls().linkat(fd.get(), "", dir, name.c_str(), AT_EMPTY_PATH);
    }
    return linked == 0 ? 0 : errno;
  });
  if (!named) return fail(systemFailureText("write", displayPath(), named.error()));
  temporary = std::move(*named);
  return {};
}

// Closes the new file: a close can be the first to report a failed write.
Status FileReplacement::State::closeNew() {
  const int descriptor = fd.release();
  if (replacementCalls().close(descriptor) != 0) return fail(systemFailureText("write", displayPath(), errno));
  return {};
}

// The named new file is renamed over the file's name, or linked to it where that is gone (a
// file put there since is not replaced).
Status FileReplacement::State::renameNamed(bool nameGone) {
  const int dir = file->directory();
  if (nameGone) {
    if (replacementCalls().linkat(dir, temporary.c_str(), dir, file->name().c_str(), 0) != 0) {
      int error = errno;
      if (error == EEXIST) {
        return fail(pathFailureText("write", displayPath(), files_failures::kReplacedSinceRead));
      }
      return fail(systemFailureText("write", displayPath(), error));
    }
    committed = true;
    ::unlinkat(dir, temporary.c_str(), 0);
    return {};
  }
  if (replacementCalls().renameat(dir, temporary.c_str(), dir, file->name().c_str()) != 0) {
    return fail(systemFailureText("write", displayPath(), errno));
  }
  committed = true;
  return {};
}

// Nothing after the rename can fail: the folder is flushed so that the rename lasts, where it
// can be.
void FileReplacement::State::afterCommit() {
  setGuardedName(-1, "");  // the name is the workbook's now: a signal must not remove it
  temporary.clear();
  if (file->directoryReadable()) (void)replacementCalls().fsync(file->directory());
}

}  // namespace xs
