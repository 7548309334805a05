#include "files/file_replacement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "files/path.h"

namespace xs {

namespace {

// The temporary file in use, for the signal handlers: a signal that ends the process
// removes it first. One replacement runs at a time.
char gTemporaryPath[4096];
constexpr std::array kCleanupSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
std::array<struct sigaction, kCleanupSignals.size()> gPreviousActions;
struct sigaction gPreviousFileSizeAction;

extern "C" void removeTemporaryAndReraise(int signal) {
  if (gTemporaryPath[0] != '\0') ::unlink(gTemporaryPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void guardTemporary(const std::string& path) {
  // A path that doesn't fit is not kept at all: a cut one could name another file.
  if (path.size() < sizeof gTemporaryPath) {
    std::snprintf(gTemporaryPath, sizeof gTemporaryPath, "%s", path.c_str());
  } else {
    gTemporaryPath[0] = '\0';
  }
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndReraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
    sigaction(kCleanupSignals[i], &action, &gPreviousActions[i]);
  }
  // A write beyond the file-size limit then fails with an error instead of ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &gPreviousFileSizeAction);
}

void releaseTemporaryGuard() {
  for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
    sigaction(kCleanupSignals[i], &gPreviousActions[i], nullptr);
  }
  sigaction(SIGXFSZ, &gPreviousFileSizeAction, nullptr);
  gTemporaryPath[0] = '\0';
}

// Follows symbolic links to the file that is finally meant (which may not exist yet).
Result<std::string> finalTarget(std::string path, const std::string& displayPath) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return fail(systemFailureText("open", displayPath, errno));
    std::string target(buffer.data(), static_cast<std::size_t>(n));
    if (!target.starts_with('/')) {
      auto slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  return fail(systemFailureText("open", displayPath, ELOOP));
}

Status writeAll(int fd, const unsigned char* data, std::size_t size,
                const std::string& displayPath) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemFailureText("write", displayPath, errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status writeInPlace(int fd, std::span<const unsigned char> content, const std::string& displayPath) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    return fail(systemFailureText("write", displayPath, errno));
  }
  if (auto written = writeAll(fd, content.data(), content.size(), displayPath); !written) {
    return written;
  }
  if (::fsync(fd) != 0) return fail(systemFailureText("write", displayPath, errno));
  return {};
}

}  // namespace

struct FileReplacement::State {
  std::string target;        // the file whose content is replaced
  std::string displayPath;   // the path as messages show it
  std::string temporary;     // the temporary file beside it; empty when writing in place
  int fd = -1;               // the temporary file, or the target when writing in place
  std::vector<unsigned char> inPlaceContent;  // collected when writing in place
  std::span<const unsigned char> oldContent;   // written back if writing in place fails
  bool committed = false;
  bool guarded = false;  // signal handlers installed

  ~State() {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty() && !committed) ::unlink(temporary.c_str());
    if (guarded) releaseTemporaryGuard();
  }
};

FileReplacement::FileReplacement(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept = default;
FileReplacement::~FileReplacement() = default;

Result<FileReplacement> FileReplacement::begin(const std::string& path,
                                               const std::string& displayPath,
                                               std::span<const unsigned char> oldContent) {
  auto target = finalTarget(path, displayPath);
  if (!target) return std::unexpected(target.error());
  auto state = std::make_unique<State>();
  state->target = std::move(*target);
  state->displayPath = displayPath;
  state->oldContent = oldContent;

  // The file must be writable by us, whatever the directory would allow. (Non-blocking, so
  // that a named pipe in the workbook's place can't hold the tool up.)
  int existing = ::open(state->target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  bool exists = existing >= 0;
  if (!exists && errno != ENOENT) return fail(systemFailureText("open", displayPath, errno));
  if (exists && ::fstat(existing, &info) != 0) {
    int error = errno;
    ::close(existing);
    return fail(systemFailureText("open", displayPath, error));
  }

  auto slash = state->target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : state->target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? state->target : state->target.substr(slash + 1);
  std::string pattern = (slash == std::string::npos ? "" : directory) + "." + base + ".XXXXXX";
  int temporary = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (temporary < 0) {
    int error = errno;
    bool directoryRefuses = error == EACCES || error == EPERM || error == EROFS;
    if (!exists || !directoryRefuses) {
      if (exists) ::close(existing);
      return fail(systemFailureText("open", displayPath, error));
    }
    state->fd = existing;  // write in place
    guardTemporary("");
    state->guarded = true;
    return FileReplacement(std::move(state));
  }
  if (exists) ::close(existing);
  state->temporary = pattern;
  state->fd = temporary;
  guardTemporary(state->temporary);
  state->guarded = true;

  // The new file gets the old one's permission bits (a new one the usual 0666 less umask).
  mode_t mode;
  if (exists) {
    mode = info.st_mode & 07777;
    if (::fchown(temporary, info.st_uid, info.st_gid) != 0) {
      // Only a privileged process may give a file away; an ordinary user's file is its own.
    }
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(temporary, mode) != 0) return fail(systemFailureText("open", displayPath, errno));
  return FileReplacement(std::move(state));
}

Status FileReplacement::write(std::span<const unsigned char> bytes) {
  if (state_->temporary.empty()) {
    state_->inPlaceContent.insert(state_->inPlaceContent.end(), bytes.begin(), bytes.end());
    return {};
  }
  return writeAll(state_->fd, bytes.data(), bytes.size(), state_->displayPath);
}

Status FileReplacement::commit() {
  State& s = *state_;
  if (s.temporary.empty()) {
    // In place: the whole content is at hand, so the file is cut and written in one go.
    Status written = writeInPlace(s.fd, s.inPlaceContent, s.displayPath);
    if (!written) {
      // Put the old content back; the failure reported is the first one.
      if (!s.oldContent.empty()) (void)writeInPlace(s.fd, s.oldContent, s.displayPath);
      return written;
    }
  } else {
    if (::fsync(s.fd) != 0) return fail(systemFailureText("write", s.displayPath, errno));
    if (::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
      return fail(systemFailureText("write", s.displayPath, errno));
    }
    s.committed = true;
    gTemporaryPath[0] = '\0';  // the name is the workbook's now: a signal must not remove it
    // The rename itself is made durable by flushing the directory.
    auto slash = s.target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : s.target.substr(0, slash + 1);
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
  }
  if (::close(s.fd) != 0) {
    s.fd = -1;
    return fail(systemFailureText("write", s.displayPath, errno));
  }
  s.fd = -1;
  s.committed = true;
  return {};
}

}  // namespace xs
