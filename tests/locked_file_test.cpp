#include "files/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/huge_pages.h"
#include "files/file_descriptor.h"
#include "files/file_replacement.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "workbook/open.h"
#include "workbook/save.h"

namespace xs {

namespace {

// Whether a descriptor of the file of its own (another open file description, as another
// process has) could take the lock now: LOCK_SH or LOCK_EX.
bool othersCanLock(const std::string& path, int operation) {
  FileDescriptor other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(other);
  return ::flock(other.get(), operation | LOCK_NB) == 0;
}

TEST(LockedFile, EachAccessOpensAndLocksAsItSays) {
  struct Case {
    const char* what;
    FileAccess access;
    int openedAs;          // O_RDWR or O_RDONLY
    int writeError;        // what writeError() says
    bool othersMayRead;    // another reader may take its shared lock meanwhile
  } cases[] = {
      {"read-write", FileAccess::kReadWrite, O_RDWR, 0, false},
      {"read-only", FileAccess::kReadOnly, O_RDONLY, EBADF, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir.write("book.xlsx", "content");
    auto file = LockedFile::open(path, path, c.access);
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(::fcntl(file->descriptor(), F_GETFL) & O_ACCMODE, c.openedAs);
    EXPECT_EQ(file->writeError(), c.writeError);
    EXPECT_EQ(othersCanLock(path, LOCK_SH), c.othersMayRead);
    EXPECT_FALSE(othersCanLock(path, LOCK_EX));
    auto content = file->read();
    ASSERT_TRUE(content);
    EXPECT_EQ(std::string(content->begin(), content->end()), "content");
    file->unlock();
    EXPECT_TRUE(othersCanLock(path, LOCK_EX));
  }
}

TEST(LockedFile, AFileOpenedReadOnlyIsNeverReplaced) {
  TempDir dir;
  std::string path = dir.write("book.xlsx", "content");
  auto file = LockedFile::open(path, path, FileAccess::kReadOnly);
  ASSERT_TRUE(file);
  auto replacement = FileReplacement::begin(*file);
  ASSERT_FALSE(replacement);
  EXPECT_EQ(replacement.error().text, "open " + path + ": bad file descriptor");
  EXPECT_EQ(readFile(path), "content");
}

// Every byte of the file, whatever its size: none, a few, and sizes on either side of the
// one from which the buffer is made of huge pages.
TEST(LockedFile, ReadsTheWholeFileAtAnySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{7}, kHugePageBufferMinimum - 1,
                           kHugePageBufferMinimum, (std::size_t{3} << 20) + 5}) {
    SCOPED_TRACE(std::to_string(size));
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    TempDir dir;
    std::string path = dir.write("book.xlsx", content);
    auto file = LockedFile::open(path, path, FileAccess::kReadOnly);
    ASSERT_TRUE(file) << file.error().text;
    auto read = file->read();
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_TRUE(std::string(read->begin(), read->end()) == content);
  }
}

// A reader waits while a run that may be writing the file in place holds its exclusive lock.
TEST(LockedFile, AReaderWaitsForTheExclusiveLock) {
  TempDir dir;
  std::string path = dir.write("book.xlsx", "content");
  FileDescriptor writer(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  std::atomic<bool> opened = false;
  std::thread reader([&] {
    auto file = LockedFile::open(path, path, FileAccess::kReadOnly);
    EXPECT_TRUE(file);
    opened = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(opened);
  ::flock(writer.get(), LOCK_UN);
  reader.join();
  EXPECT_TRUE(opened);
}

// The lock a workbook holds after openWorkbook: a run that may save keeps its exclusive lock
// until the workbook is closed; a read-only one has let go once the file was read, and can't
// be saved.
TEST(LockedFile, AWorkbookOpenedReadOnlyHoldsNoLockAndIsNeverSaved) {
  xs::Run run;
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", worksheetXml()}}));
  std::string path = dir.write("book.xlsx", package);
  {
    auto workbook = openWorkbook(run, path);
    ASSERT_TRUE(workbook) << workbook.error().text;
    EXPECT_FALSE(othersCanLock(path, LOCK_SH));
  }
  auto workbook = openWorkbook(run, path, readOnlyOpen());
  ASSERT_TRUE(workbook) << workbook.error().text;
  EXPECT_EQ(workbook->sheets.size(), 1u);
  EXPECT_TRUE(othersCanLock(path, LOCK_EX));
  auto saved = saveWorkbook(run, *workbook);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "open " + path + ": bad file descriptor");
  EXPECT_EQ(readFile(path), package);
}

}  // namespace

}  // namespace xs
