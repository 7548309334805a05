#include "files/file_replacement.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <functional>

#include "files/locked_file.h"
#include "sparkline/add_group.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/open.h"
#include "workbook/save.h"

namespace xs {

namespace {

TEST(FileReplacement, KeepsModeAndSymbolicLinksAndCreatesAMissingFile) {
  xs::Run run;
  TempDir dir;
  std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  std::string target = dir.write("real.xlsx", package);
  ::chmod(target.c_str(), 0640);
  std::string link = dir.path().string() + "/link.xlsx";
  ASSERT_EQ(::symlink("real.xlsx", link.c_str()), 0);

  auto workbook = openWorkbook(run, link);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(saveWorkbook(run, *workbook));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(readFile(target), package);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_EQ(::unlink(target.c_str()), 0);
  ASSERT_TRUE(saveWorkbook(run, *workbook));  // the link's target is created anew
  EXPECT_TRUE(openWorkbook(run, target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// One system call of the replacement made to fail with EIO, the nth time it is made.
enum class Call { kOpenat, kFchmod, kWrite, kFsync, kFstatat, kLinkat, kRenameat, kClose };
struct Injection {
  Call call = Call::kOpenat;
  int countdown = 0;  // the failing call is the one that brings it to 0
  bool tripped = false;
  bool trip(Call c) {
    if (c != call || countdown <= 0 || --countdown != 0) return false;
    tripped = true;
    errno = EIO;
    return true;
  }
};
Injection injection;

int failingOpenat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return injection.trip(Call::kOpenat) ? -1 : ::openat(dir, path, flags, mode);
}
int failingFchmod(int fd, mode_t mode) { return injection.trip(Call::kFchmod) ? -1 : ::fchmod(fd, mode); }
ssize_t failingWrite(int fd, const void* data, std::size_t size) {
  return injection.trip(Call::kWrite) ? -1 : ::write(fd, data, size);
}
int failingFsync(int fd) { return injection.trip(Call::kFsync) ? -1 : ::fsync(fd); }
int failingFstatat(int dir, const char* path, struct stat* info, int flags) {
  return injection.trip(Call::kFstatat) ? -1 : ::fstatat(dir, path, info, flags);
}
int failingLinkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return injection.trip(Call::kLinkat) ? -1 : ::linkat(fromDir, from, toDir, to, flags);
}
int failingRenameat(int fromDir, const char* from, int toDir, const char* to) {
  return injection.trip(Call::kRenameat) ? -1 : ::renameat(fromDir, from, toDir, to);
}
int failingClose(int fd) {
  if (!injection.trip(Call::kClose)) return ::close(fd);
  ::close(fd);  // a close that reports EIO has closed the descriptor all the same
  errno = EIO;
  return -1;
}

// Each call of the save made to fail in turn, each time it is made: the save either fails
// with the workbook byte for byte as it was and no file left behind, or is complete. Nothing
// after the new workbook takes the name fails: the folder's flush is the only call after it.
TEST(FileReplacement, EachFailingCallLeavesTheOldWorkbookOrACompleteSave) {
  xs::Run run;
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  std::string path = dir.write("book.xlsx", package);
  {
    auto workbook = openWorkbook(run, path);
    ASSERT_TRUE(workbook);
    ASSERT_TRUE(saveWorkbook(run, *workbook));
  }
  const std::string saved = readFile(path);
  ASSERT_NE(saved, package);
  const ReplacementCalls real = replacementCalls();
  replacementCalls() = {failingOpenat, failingFchmod, failingWrite, failingFsync,
                        failingFstatat, failingLinkat, failingRenameat, failingClose};
  struct Expected {
    Call call;
    const char* name;
  } calls[] = {{Call::kOpenat, "openat"}, {Call::kFchmod, "fchmod"},   {Call::kWrite, "write"},
               {Call::kFsync, "fsync"},   {Call::kFstatat, "fstatat"}, {Call::kLinkat, "linkat"},
               {Call::kRenameat, "renameat"}, {Call::kClose, "close"}};
  int failed = 0, completed = 0;
  for (const auto& c : calls) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(nth));
      path = dir.write("book.xlsx", package);
      auto workbook = openWorkbook(run, path);
      ASSERT_TRUE(workbook);
      injection = Injection{c.call, nth};
      const Status result = saveWorkbook(run, *workbook);
      const bool tripped = injection.tripped;
      injection = Injection{};
      ASSERT_TRUE(closeWorkbook(*workbook));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
          << "a temporary file was left behind";
      if (result) {
        EXPECT_TRUE(readFile(path) == saved);
        ++completed;
      } else {
        EXPECT_TRUE(tripped);
        EXPECT_TRUE(readFile(path) == package);
        const std::string folder = std::filesystem::canonical(dir.path()).string();
        const bool named = result.error().text == "write " + path + ": input/output error" ||
                           result.error().text == "open " + path + ": input/output error" ||
                           result.error().text == "create a file in " + folder + ": input/output error";
        EXPECT_TRUE(named) << result.error().text;
        ++failed;
      }
      // The folder's flush after the rename is the last call: it leaves a complete save.
      if (c.call == Call::kFsync && nth == 2) {
        EXPECT_TRUE(tripped);
        EXPECT_TRUE(result);
      }
      // A failed close of the new file refuses the save.
      if (c.call == Call::kClose && nth == 1) {
        EXPECT_TRUE(tripped);
        EXPECT_FALSE(result);
      }
      if (!tripped) break;
    }
  }
  replacementCalls() = real;
  EXPECT_GE(failed, 7);
  EXPECT_GE(completed, 8);
}

// Runs the command with no descriptor open but the three standard streams (a test runner may
// hand others down), so that a limit of open files counts the tool's own.
ToolRun withOnlyStandardStreams(const std::vector<std::string>& command) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c",
                                "import os, sys; os.closerange(3, 1 << 16); os.execv(sys.argv[1], sys.argv[1:])"};
  argv.insert(argv.end(), command.begin(), command.end());
  return runProgram(argv);
}

// Under a low limit of open files the failure names the open that failed: the workbook, or
// the new file in its folder (the folder's own open comes first, with no lower limit that
// lets the tool start); the workbook is left as it was.
TEST(FileReplacement, AFailedOpenNamesWhatCouldNotBeOpened) {
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  const std::string path = folder + "/book.xlsx";
  struct Case {
    int limit;
    std::string out;
  } cases[] = {
      {4, "open " + path + ": too many open files\n"},
      {5, "create a file in " + folder + ": too many open files\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own (it tests memory through a pipe):
    // with none left it reports false faults, so there only the first open is starved.
    if (c.limit > 4) continue;
#endif
    dir.write("book.xlsx", package);
    const ToolRun run = withOnlyStandardStreams(
        {"/usr/bin/prlimit", "--nofile=" + std::to_string(c.limit), XS_TOOL_PATH, path, "S", "K1", "S!A1:B1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readFile(path) == package);
  }
#if defined(__SANITIZE_ADDRESS__)
  return;
#endif
  dir.write("book.xlsx", package);
  const ToolRun enough =
      withOnlyStandardStreams({"/usr/bin/prlimit", "--nofile=6", XS_TOOL_PATH, path, "S", "K1", "S!A1:B1"});
  EXPECT_EQ(enough.status, 0) << enough.err;
}

TEST(FileReplacement, AWriteThatFailsMidwayLeavesTheWorkbookAsItWas) {
  xs::Run run;
  TempDir dir;
  // A worksheet big enough that its compressed form exceeds the file-size limit below.
  std::string rows;
  for (int i = 1; i <= 20000; ++i) {
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
            std::to_string(i * 7919 % 100003) + "</v></c></row>";
  }
  std::string package =
      buildPackage(minimalWorkbook({{"S", worksheetXml("<sheetData>" + rows + "</sheetData>")}}));
  std::string path = dir.write("book.xlsx", package);
  ASSERT_GT(package.size(), 20000u);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto workbook = openWorkbook(run, path);
    if (!workbook) ::_exit(3);
    auto saved = saveWorkbook(run, *workbook);
    bool expected = !saved && saved.error().text == "write " + path + ": file too large";
    ::_exit(expected ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path), package);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file was left behind";
}

TEST(FileReplacement, ASignalDuringTheWriteLeavesTheWorkbookAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir.write("book.xlsx", "the old content");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto locked = LockedFile::open(path, path);
    if (!locked) ::_exit(3);
    auto file = FileReplacement::begin(*locked);
    if (!file) ::_exit(3);
    const unsigned char partial[] = "PK half of a new archive";
    if (!file->write(partial)) ::_exit(4);
    ::raise(SIGTERM);
    ::_exit(5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(readFile(path), "the old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file was left behind";
}

// The old content is read again through the locked file's descriptor: nothing is handed over.
TEST(FileReplacement, AFailedWriteInPlacePutsTheOldContentBack) {
  TempDir dir;
  const std::string oldContent(4000, 'o');
  std::string path = dir.write("book.xlsx", oldContent);
  ::chmod(path.c_str(), 0666);
  ::chmod(dir.path().c_str(), 0555);  // no new file can be made here by an ordinary user
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The directory's permissions hold for any user but root, which the child leaves for the
    // unprivileged user nobody; the file-size limit lets the old content fit but not the new
    // one.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    struct rlimit limit {6000, 6000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto locked = LockedFile::open(path, path);
    if (!locked) ::_exit(4);
    auto file = FileReplacement::begin(*locked);
    if (!file) ::_exit(4);
    const std::vector<unsigned char> content(10000, 'n');
    if (!file->write(content)) ::_exit(5);
    auto committed = file->commit();
    ::_exit(!committed && committed.error().text == "write " + path + ": file too large" ? 0 : 6);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path), oldContent);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileReplacement, AReadOnlyWorkbookIsRefusedEvenInAWritableDirectory) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", worksheetXml()}}));
  std::string path = dir.write("book.xlsx", package);
  ::chmod(path.c_str(), 0444);
  TempDir toolDir;
  ToolRun run = runProgram(asNobody(toolDir.path(), {path, "Sheet1", "F1", "Sheet1!A1:E1"}));
  EXPECT_EQ(run.out, "open " + path + ": permission denied\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(path), package);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileReplacement, AWritableWorkbookInAReadOnlyDirectoryIsWrittenInPlace) {
  xs::Run state;
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", worksheetXml()}}));
  std::string path = dir.write("book.xlsx", package);
  ::chmod(path.c_str(), 0666);
  ::chmod(dir.path().c_str(), 0555);
  TempDir toolDir;
  ToolRun run = runProgram(asNobody(toolDir.path(), {path, "Sheet1", "F1", "Sheet1!A1:E1"}));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(readFile(path), package);
  EXPECT_TRUE(openWorkbook(state, path));
}


std::size_t entriesIn(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}));
}

Status addOneGroup(Workbook& workbook) {
  xs::Run run;
  SparklineRequest request;
  request.locations = {"F1"};
  request.ranges = {"S!A1:E1"};
  return addSparklineGroup(run, workbook, "S", request);
}

// The save writes only to the file that was read: whatever has taken its name since is
// neither written through nor replaced.
TEST(FileReplacement, WhatTookTheNameSinceTheReadIsNeverWritten) {
  xs::Run run;
  struct Case {
    std::string name;
    std::function<void(const std::string& path, const std::string& victim)> plant;
  } cases[] = {
      {"a symbolic link to another file",
       [](const std::string& path, const std::string& victim) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
       }},
      {"another file renamed over it",
       [](const std::string& path, const std::string&) {
         std::string other = path + ".other";
         std::FILE* f = std::fopen(other.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::fputs("planted", f);
         std::fclose(f);
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       }},
  };
  const std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, elsewhere;
    std::string path = dir.write("book.xlsx", package);
    std::string victim = elsewhere.write("secret", "root only");
    ::chmod(victim.c_str(), 0600);
    auto workbook = openWorkbook(run, path);
    ASSERT_TRUE(workbook);
    ASSERT_TRUE(addOneGroup(*workbook));
    c.plant(path, victim);
    std::string planted = readFile(path);

    auto saved = saveWorkbook(run, *workbook);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "write " + path + ": replaced by another file since it was read");
    EXPECT_EQ(readFile(victim), "root only");
    struct stat info {};
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(path), planted);
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "a new file was left behind";
  }
}

// What a rename would lose is carried over where the file system allows: extended attributes,
// access control lists among them. Other hard links of the file keep the old content: the
// new content is a new file under the one name.
TEST(FileReplacement, KeepsExtendedAttributesAndAccessControlLists) {
  xs::Run run;
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"S", worksheetXml()}}));
  std::string path = dir.write("book.xlsx", package);
  if (::setxattr(path.c_str(), "user.origin", "corpus", 6, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on this file system: " << std::strerror(errno);
  }
  // An access ACL (version 2): owner rw-, user nobody r--, group r--, mask r--, others ---.
  std::string acl;
  auto put16 = [&](std::uint16_t v) { acl.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  put32(2);
  for (auto [tag, perm, id] : {std::tuple{0x01, 6, 0xFFFFFFFFu}, std::tuple{0x02, 4, 65534u},
                               std::tuple{0x04, 4, 0xFFFFFFFFu}, std::tuple{0x10, 4, 0xFFFFFFFFu},
                               std::tuple{0x20, 0, 0xFFFFFFFFu}}) {
    put16(static_cast<std::uint16_t>(tag));
    put16(static_cast<std::uint16_t>(perm));
    put32(id);
  }
  bool acls = ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  std::string otherLink = dir.path().string() + "/other-link.xlsx";
  ASSERT_EQ(::link(path.c_str(), otherLink.c_str()), 0);

  auto workbook = openWorkbook(run, path);
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(addOneGroup(*workbook));
  ASSERT_TRUE(saveWorkbook(run, *workbook));
  ASSERT_NE(readFile(path), package);

  char value[256];
  ssize_t size = ::getxattr(path.c_str(), "user.origin", value, sizeof value);
  ASSERT_GE(size, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(size)), "corpus");
  if (acls) {
    size = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    ASSERT_GE(size, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(size)), acl);
  }
  EXPECT_EQ(readFile(otherLink), package);
  if (!acls) GTEST_SKIP() << "no access control lists on this file system";
}

}  // namespace

}  // namespace xs
