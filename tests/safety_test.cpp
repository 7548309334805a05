// The tool's promise under hostile input and bad luck: whatever happens, one line and an
// untouched workbook, or the new workbook whole. Each case runs the tool itself.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"

extern char** environ;

namespace xs {

namespace {

std::string dataSheet(int rows = 3) {
  std::string text;
  for (int r = 1; r <= rows; ++r) {
    text += "<row r=\"" + std::to_string(r) + "\">";
    for (char c = 'A'; c <= 'E'; ++c) {
      text += "<c r=\"" + std::string(1, c) + std::to_string(r) + "\"><v>" +
              std::to_string((c - 'A' + 1) * r) + "</v></c>";
    }
    text += "</row>";
  }
  return worksheetXml("<sheetData>" + text + "</sheetData>");
}

std::size_t filesIn(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}));
}

// The number of sparkline groups in the worksheet, or -1 when the workbook doesn't open.
int groupsIn(const std::string& path, std::string_view sheet = "Sheet1") {
  xs::Run run;
  auto workbook = openWorkbook(run, path);
  if (!workbook) return -1;
  auto worksheet = findWorksheet(run, *workbook, sheet);
  if (!worksheet || !(*worksheet)->extLstContent) return worksheet ? 0 : -1;
  const std::string& list = *(*worksheet)->extLstContent;
  int count = 0;
  for (auto at = list.find("<x14:sparklineGroup "); at != std::string::npos;
       at = list.find("<x14:sparklineGroup ", at + 1)) {
    ++count;
  }
  return count;
}

bool isRoot() { return ::geteuid() == 0; }

// A workbook file owned by nobody (mode 0644) in a folder owned by root (mode 0755): nobody
// may write the file but not make a new one beside it, so the tool writes in place.
std::string nobodysFileInRootsFolder(const TempDir& dir, std::string_view bytes) {
  std::string path = dir.write("book.xlsx", bytes);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ::chmod(path.c_str(), 0644);
  return path;
}

TEST(Safety, AnythingButARegularFileIsRefusedAtOnce) {
  TempDir dir;
  const std::string base = dir.path().string() + "/";
  struct Case {
    std::string name, path, out;
  } cases[] = {
      {"named pipe", base + "pipe.xlsx", "open " + base + "pipe.xlsx: not a regular file\n"},
      {"link to an endless device", base + "zero.xlsx",
       "open " + base + "zero.xlsx: not a regular file\n"},
      {"device", "/dev/null", "open /dev/null: not a regular file\n"},
      {"socket", base + "socket.xlsx", "open " + base + "socket.xlsx: not a regular file\n"},
      {"directory", base + "folder.xlsx", "read " + base + "folder.xlsx: is a directory\n"},
  };
  ASSERT_EQ(::mkfifo(cases[0].path.c_str(), 0666), 0);
  ASSERT_EQ(::symlink("/dev/zero", cases[1].path.c_str()), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(cases[3].path.size(), sizeof address.sun_path);
  std::copy(cases[3].path.begin(), cases[3].path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(cases[4].path);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The time limit only keeps a tool that blocks from holding up the suite: it then fails.
    ToolRun run = runProgram(
        {"timeout", "-s", "KILL", "120", XS_TOOL_PATH, c.path, "Sheet1", "F1", "Sheet1!A1:E1"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
  }
  ::close(listener);
}

TEST(Safety, FailureTextsStayOnOneLineWhateverThePathHolds) {
  TempDir dir;
  const std::string base = dir.path().string() + "/";
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"new\nline.xlsx", "new\\nline.xlsx"},
      {"tab\there\r.xlsx", "tab\\there\\r.xlsx"},
      {"\x1b[31mred\x7f.xlsx", "\\x1b[31mred\\x7f.xlsx"},
      {"caf\xc3\xa9 \\ 'quoted'.xlsx", "caf\xc3\xa9 \\ 'quoted'.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ToolRun run = runTool({base + c.name, "Sheet1", "F1", "Sheet1!A1:E1"});
    EXPECT_EQ(run.out, "open " + base + c.shown + ": no such file or directory\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(run.status, 1);
  }
}

// A part with a document type declaration is refused before anything is written; its entities
// and attribute defaults would otherwise outlive the prolog that the save rewrites.
TEST(Safety, ADocumentTypeDeclarationInAPartIsRefused) {
  const std::string root =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  struct Case {
    std::string name, worksheet;
  } cases[] = {
      {"internal entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [<!ENTITY co \"ACME\">]>\n" + root +
           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&co;</t></is></c></row>"
           "</sheetData></worksheet>"},
      {"attribute default",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [<!ATTLIST c t CDATA \"str\">]>\n" + root +
           "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"},
      {"external subset",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">\n" + root +
           "<sheetData/></worksheet>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string package = buildPackage(minimalWorkbook({{"Sheet1", c.worksheet}}));
    std::string path = dir.write("book.xlsx", package);
    ToolRun run = runTool({path, "Sheet1", "F1", "Sheet1!A1:E1"});
    EXPECT_EQ(run.out, "xml: document type declaration on line 2 not allowed\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readFile(path) == package) << "the workbook changed";
  }
}

TEST(Safety, RunningOutOfMemoryEndsWithOneLineAndLeavesNothingBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer can't run under a limit of the address space";
#endif
  TempDir dir;
  // A worksheet of 128 MiB (mostly white space, so the file stays small) under a limit of
  // 96 MiB, of which the tool needs less than 64 for itself. The sheet is in the Strict form,
  // which is held whole in memory to be rewritten (a sheet in the usual form streams).
  std::string sheet = dataSheet();
  sheet.replace(sheet.find("http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
                std::string_view("http://schemas.openxmlformats.org/spreadsheetml/2006/main").size(),
                "http://purl.oclc.org/ooxml/spreadsheetml/main");
  sheet.insert(sheet.find("<sheetData>"), std::size_t{128} << 20, ' ');
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", sheet}}));
  sheet = std::string();
  std::string path = dir.write("book.xlsx", package);
  std::vector<std::string> argv{"prlimit", "--as=" + std::to_string(96 << 20)};
  for (const auto& word : toolCommand()) argv.push_back(word);
  argv.insert(argv.end(), {path, "Sheet1", "F1", "Sheet1!A1:E1"});
  ToolRun run = runProgram(argv);
  EXPECT_EQ(run.out, "out of memory\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(readFile(path) == package) << "the workbook changed";
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

// The decrypted workbook is saved unencrypted; should writing it in place fail (here: the
// file-size limit), the file's own encrypted bytes are put back, read again from the file.
TEST(Safety, AFailedWriteInPlaceLeavesAnEncryptedWorkbookByteIdentical) {
  if (!isRoot()) GTEST_SKIP() << "needs root to set up a file the user nobody owns";
  TempDir dir;
  const std::string encrypted = readFile(XS_TEST_DATA "/encrypted/agile-empty-password.xlsx");
  ASSERT_FALSE(encrypted.empty());
  std::string path = nobodysFileInRootsFolder(dir, encrypted);
  // 3,000 sparklines make the new file longer than the limit, which the old one fits.
  std::string targets, ranges;
  for (int i = 1; i <= 3000; ++i) {
    targets += (i > 1 ? "," : "") + ("G" + std::to_string(i));
    ranges += (i > 1 ? "," : "") + ("Sheet1!A" + std::to_string(i) + ":E" + std::to_string(i));
  }
  TempDir toolDir;
  ToolRun run = runProgram(
      asNobody(toolDir.path(), {path, "Sheet1", targets, ranges},
               {"prlimit", "--fsize=" + std::to_string(encrypted.size() + 512)}));
  EXPECT_EQ(run.out, "write " + path + ": file too large\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(readFile(path) == encrypted) << "the workbook changed";
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

// A workbook whose checks are worth several threads: sheets, and stored data of no pattern.
std::string threadWorthyPackage(int sheets) {
  std::vector<std::pair<std::string, std::string>> named;
  for (int i = 1; i <= sheets; ++i) named.emplace_back("Sheet" + std::to_string(i), dataSheet(i == 1 ? 200 : 2000));
  std::vector<PackageEntry> entries = minimalWorkbook(named);
  std::string blob(std::size_t{3} << 20, '\0');
  std::minstd_rand random(7);
  for (char& c : blob) c = static_cast<char>(random());
  entries.push_back({"xl/media/blob.bin", blob, /*stored=*/true});
  entries.push_back({"xl/media/blob2.bin", blob, /*stored=*/true});
  return buildPackage(entries);
}

// What the add gives on one thread with no limit: the new workbook's bytes.
std::string savedOnOneThread(const std::string& package) {
  TempDir dir;
  const std::string path = dir.write("book.xlsx", package);
  ToolRun run = runProgram({"env", "XLSX_SPARKLINE_THREADS=1", XS_TOOL_PATH, path, "Sheet1", "F1", "Sheet1!A1:E1"});
  EXPECT_EQ(run.status, 0) << run.out;
  return readFile(path);
}

// A run under the wrapper, on that many threads: what it printed, and the workbook after.
struct LimitedRun {
  ToolRun run;
  std::string bytes;
};
LimitedRun addUnder(const std::string& package, const std::vector<std::string>& wrapper, std::size_t threads) {
  TempDir dir;
  const std::string path = dir.write("book.xlsx", package);
  std::vector<std::string> argv = {"env", "XLSX_SPARKLINE_THREADS=" + std::to_string(threads)};
  argv.insert(argv.end(), wrapper.begin(), wrapper.end());
  for (const char* a : {XS_TOOL_PATH, "", "Sheet1", "F1", "Sheet1!A1:E1"}) argv.emplace_back(a);
  argv[argv.size() - 4] = path;
  LimitedRun limited{runProgram(argv), ""};
  limited.bytes = readFile(path);
  EXPECT_EQ(filesIn(dir.path()), 1u);
  return limited;
}

// Threads only make a run faster. Where one can't be started (the user may run no more
// processes; the address space has no room for its stack), the run goes on with those it has,
// down to none, and saves what one thread saves; --list and --copy too.
TEST(Safety, AThreadThatCannotStartLeavesTheWorkToThoseThatRun) {
  const std::string package = threadWorthyPackage(1);
  const std::string expected = savedOnOneThread(package);
  if (isRoot()) {
    TempDir dir;
    std::string path = nobodysFileInRootsFolder(dir, package);
    TempDir toolDir;
    const std::vector<std::string> limit = {"env", "XLSX_SPARKLINE_THREADS=4", "ASAN_OPTIONS=detect_leaks=0",
                                            "prlimit", "--nproc=1"};
    ToolRun listed = runProgram(asNobody(toolDir.path(), {"--list", path}, limit));
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(listed.out, runTool({"--list", path}).out);
    ToolRun copied = runProgram(asNobody(toolDir.path(), {"--copy", path, path}, limit));
    EXPECT_EQ(copied.status, 0) << copied.out;
    EXPECT_EQ(copied.out, "");
    ToolRun run = runProgram(asNobody(toolDir.path(), {path, "Sheet1", "F1", "Sheet1!A1:E1"}, limit));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(readFile(path) == expected) << "not the workbook one thread saves";
    EXPECT_EQ(filesIn(dir.path()), 1u);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer can't run under a limit of the address space";
#endif
  // The least limit, in steps of 8 MiB, under which one thread saves; with room for a few
  // threads' stacks more, eight threads save the same.
  std::size_t least = 0;
  for (std::size_t mib = 24; mib <= 512 && least == 0; mib += 8) {
    if (addUnder(package, {"prlimit", "--as=" + std::to_string(mib << 20)}, 1).run.status == 0) least = mib;
  }
  ASSERT_NE(least, 0u);
  const LimitedRun many = addUnder(package, {"prlimit", "--as=" + std::to_string((least + 32) << 20)}, 8);
  EXPECT_EQ(many.run.out, "");
  EXPECT_EQ(many.run.status, 0);
  EXPECT_EQ(many.run.err, "");
  EXPECT_TRUE(many.bytes == expected) << "not the workbook one thread saves";
}

// Under any limit of the address space, on one thread or many, a run ends in the save or in
// "out of memory" with the workbook as it was, never in an abort.
TEST(Safety, UnderAnyAddressSpaceLimitARunSavesOrRunsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer can't run under a limit of the address space";
#endif
  const std::string package = threadWorthyPackage(12);
  const std::string expected = savedOnOneThread(package);
  int saved = 0;
  for (std::size_t mib : {32, 48, 64, 96, 128, 192, 256, 384, 512, 768}) {
    for (std::size_t threads : {1, 8}) {
      SCOPED_TRACE(std::to_string(mib) + " MiB, " + std::to_string(threads) + " threads");
      const LimitedRun limited = addUnder(package, {"prlimit", "--as=" + std::to_string(mib << 20)}, threads);
      EXPECT_EQ(limited.run.err, "");
      if (limited.run.status == 0) {
        ++saved;
        EXPECT_EQ(limited.run.out, "");
        EXPECT_TRUE(limited.bytes == expected) << "not the workbook one thread saves";
      } else {
        EXPECT_EQ(limited.run.status, 1);
        EXPECT_EQ(limited.run.out, "out of memory\n");
        EXPECT_TRUE(limited.bytes == package) << "the workbook changed";
      }
    }
  }
  EXPECT_GE(saved, 2) << "the ladder reaches no limit that the run fits in";
}

// SIGTERM delivered during the write in place (by the tracer, at the first truncate or
// positioned write) takes effect only once the file is whole: here, the new workbook.
TEST(Safety, AnInterruptDuringTheWriteInPlaceWaitsUntilTheFileIsWhole) {
  if (!isRoot()) GTEST_SKIP() << "needs root to set up a file the user nobody owns";
  if (runProgram({"strace", "-V"}).status != 0) GTEST_SKIP() << "needs strace";
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", dataSheet(200)}}));
  std::string path = nobodysFileInRootsFolder(dir, package);
  TempDir toolDir;
  ToolRun run = runProgram(asNobody(
      toolDir.path(), {path, "Sheet1", "F1", "Sheet1!A1:E1"},
      {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=ftruncate,pwrite64,write",
       "-e", "inject=ftruncate,pwrite64:signal=TERM:when=1"}));
  if (run.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "no tracing here: " << run.err;
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
  EXPECT_EQ(groupsIn(path), 1) << "the workbook is not whole";
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

pid_t spawnTool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{XS_TOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether the process has a file of the folder open other than the workbook and the folder
// itself: the new workbook it is writing (unnamed, or under a temporary name).
bool writesANewFile(pid_t pid, const std::filesystem::path& folder, const std::filesystem::path& workbook) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (error) continue;
    if (target.parent_path() == folder && target != workbook) return true;
  }
  return false;
}

// A kill at any point of a run leaves the old workbook or the new one. The kills fall at
// random points spread over about twice the length of one run; ten more wait until the new
// workbook is open for writing, so that some surely land mid-write. The new file has a name
// of its own only from just before the rename (a link, a close and the rename): a kill in
// that instant leaves it as .book.xlsx.XXXXXX, and nothing else is ever left.
TEST(Safety, AHundredKillsLeaveTheOldOrTheNewWorkbookAndNothingElse) {
  TempDir dir;
  const std::string package = buildPackage(minimalWorkbook({{"Sheet1", dataSheet(8000)}}));
  const std::vector<std::string> arguments{(dir.path() / "book.xlsx").string(), "Sheet1", "F1",
                                           "Sheet1!A1:E1"};
  auto start = std::chrono::steady_clock::now();
  dir.write("book.xlsx", package);
  ASSERT_EQ(runTool(arguments).status, 0);
  auto oneRun = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  std::mt19937 random(20261215);
  std::uniform_int_distribution<long> delay(0, 2 * oneRun.count());
  int old = 0, replaced = 0, midWrite = 0, named = 0;
  for (int i = 0; i < 110; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    std::string path = dir.write("book.xlsx", package);
    pid_t pid = spawnTool(arguments);
    ASSERT_GT(pid, 0);
    bool writing = false;
    if (i < 100) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      writing = writesANewFile(pid, dir.path(), path);
    } else {
      // Polled until the new file is open, or the run has ended (left to be reaped below).
      auto running = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
      };
      while (!writing && running()) writing = writesANewFile(pid, dir.path(), path);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Killed, not ended by itself, while the new file was open.
    if (writing && WIFSIGNALED(status)) ++midWrite;
    std::string now = readFile(path);
    if (now == package) {
      ++old;
    } else {
      ++replaced;
      EXPECT_EQ(groupsIn(path), 1) << "neither the old workbook nor the new one";
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "book.xlsx") continue;
      EXPECT_TRUE(name.starts_with(".book.xlsx.")) << name << " was left behind";
      ++named;
      std::filesystem::remove(entry.path());
    }
  }
  std::cout << "[          ] old workbook " << old << " times, new one " << replaced
            << " times; killed while writing the new one " << midWrite
            << " times; a named new file left " << named << " times\n";
  // The named instant is short: most kills while writing leave nothing.
  EXPECT_LT(named, std::max(midWrite, 1));
  EXPECT_GT(midWrite, 0) << "no kill landed while the new workbook was being written";
}

}  // namespace

}  // namespace xs
