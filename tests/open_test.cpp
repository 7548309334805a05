/*
 * Builds small packages in a temporary directory, opens them with openWorkbook and checks either
 * the resulting sheet map and parts or the exact text of the error. Most tests start from
 * minimalWorkbook, alter single entries (name, data, checksum, method, declared size) and turn the
 * list into file bytes with buildPackage. The later tests open and then look up a sheet, since
 * naming a target at open moves that sheet's check to findWorksheet. They compare runs with and
 * without a named target, because the first failure reported has to be the same either way. Entry
 * order therefore matters: the position in the list decides which of two failures is expected.
 */
#include "workbook/open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>

#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "workbook/find.h"

namespace xs {

namespace {

using Entries = std::vector<PackageEntry>;

// Renders each sheet as name=part in the order the map iterates, so a comparison with a list
// checks the order as well as the pairs.
std::vector<std::string> sheetNames(const Workbook& workbook) {
  std::vector<std::string> names;
  for (const auto& [name, part] : workbook.sheets) names.push_back(name + "=" + part);
  return names;
}

// Works on its own copy, so the caller's list stays usable for other cases. The text is moved into
// the matching entry, so the name should occur once; a name that isn't there leaves the list
// unchanged.
Entries replaceEntry(Entries entries, const std::string& name, std::string data) {
  for (auto& e : entries) {
    if (e.name == name) e.data = std::move(data);
  }
  return entries;
}

const std::string kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"/xl/worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets\\sheet2.xml\"/></Relationships>";

TEST(OpenWorkbook, BuildsTheSheetMap) {
  xs::Run run;
  TempDir dir;
  Entries entries = minimalWorkbook({{"Data", worksheetXml()}, {"Zwei", worksheetXml()}});
  // One target absolute, one relative with a backslash.
  entries = replaceEntry(entries, "xl/_rels/workbook.xml.rels", kWorkbookRels);
  auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(entries)));
  // ASSERT rather than EXPECT, because the lines below dereference the result; a failed open ends
  // the test here.
  ASSERT_TRUE(workbook) << workbook.error().text;
  EXPECT_EQ(sheetNames(*workbook), (std::vector<std::string>{"Data=xl/worksheets/sheet1.xml",
                                                             "Zwei=xl/worksheets/sheet2.xml"}));
  EXPECT_EQ(workbook->path, dir.path().string() + "/book.xlsx");
}

TEST(OpenWorkbook, NormalisesEntryNamesAndTheLaterDuplicateWins) {
  xs::Run run;
  TempDir dir;
  Entries entries = minimalWorkbook({{"Data", worksheetXml()}});
  for (auto& e : entries) {
    if (e.name == "[Content_Types].xml") e.name = "[CONTENT_TYPES].XML";
    // With its backslashes turned to slashes this entry has the same name as the one appended
    // below, which makes the two duplicates.
    if (e.name == "xl/worksheets/sheet1.xml") e.name = "xl\\worksheets\\sheet1.xml";
  }
  entries.push_back({.name = "xl/sharedstrings.xml", .data = "<sst/>"});
  // The extLst element marks the later duplicate. The first copy has none, so hasExtLst below
  // tells which of the two was kept.
  entries.push_back({.name = "xl/worksheets/sheet1.xml", .data = worksheetXml("<sheetData/><extLst/>")});
  auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(entries)));
  ASSERT_TRUE(workbook) << workbook.error().text;
  // Parts are looked up by their usual spelling although the entries were written as
  // [CONTENT_TYPES].XML and xl/sharedstrings.xml.
  EXPECT_TRUE(workbook->parts.contains("[Content_Types].xml"));
  EXPECT_TRUE(workbook->parts.contains("xl/sharedStrings.xml"));
  auto sheet = findWorksheet(run, *workbook, "Data");
  ASSERT_TRUE(sheet) << sheet.error().text;
  EXPECT_TRUE((*sheet)->spans.hasExtLst);
}

TEST(OpenWorkbook, PackagesWithoutOptionalPartsOpen) {
  xs::Run run;
  TempDir dir;
  Entries full = minimalWorkbook({{"Data", worksheetXml()}});
  full.push_back({.name = "xl/styles.xml", .data = "<styleSheet/>"});
  struct Case {
    std::string what;
    Entries entries;
    // Zero is a valid outcome: such a package still opens without an error, just with no sheets to
    // find.
    std::size_t sheets;
  } cases[] = {
      {"complete", full, 1},
      {"no styles, theme or calculation chain", minimalWorkbook({{"Data", worksheetXml()}}), 1},
      {"empty styles", replaceEntry(full, "xl/styles.xml", ""), 1},
      {"no package relationships", replaceEntry(full, "_rels/.rels", ""), 0},
      {"empty workbook part", replaceEntry(full, "xl/workbook.xml", ""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The workbook is closed at the end of each pass. That matters because an open that may save
    // keeps an exclusive lock on the file, and the next case uses the same path.
    auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(c.entries)));
    ASSERT_TRUE(workbook) << workbook.error().text;
    EXPECT_EQ(workbook->sheets.size(), c.sheets);
  }
}

TEST(OpenWorkbook, FailuresNameTheirCause) {
  xs::Run run;
  TempDir dir;
  Entries good = minimalWorkbook({{"Data", worksheetXml()}});
  Entries badCrc = good;
  // Only the recorded checksum changes; the data stays intact, so the error has to come from
  // comparing the two.
  badCrc.back().crcOverride = 1234;
  Entries badMethod = good;
  badMethod.back().methodOverride = 12;
  Entries hugeDeclared = good;
  // One byte of data that declares 16777216001 bytes, one more than the limit. The limit is thus
  // judged by the declared size, without that much data having to exist.
  hugeDeclared.push_back({.name = "big", .data = "x", .declaredSizeOverride = 16777216001});
  Entries badStyles = good;
  // Three kinds of broken XML give three messages: an element never closed ends in "no element
  // found", a wrong closing tag in "mismatched tag", and a tag cut off before its > in "unclosed
  // token".
  badStyles.push_back({.name = "xl/styles.xml", .data = "<styleSheet>"});
  Entries badCalcChain = good;
  badCalcChain.push_back({.name = "xl/calcChain.xml", .data = "<calcChain><c></calcChain>"});
  Entries badWorkbook = replaceEntry(good, "xl/workbook.xml", "<workbook");

  struct Case {
    // The bytes are the whole file as written to disk, so a case needn't be a zip at all.
    std::string what, bytes, text;
  } cases[] = {
      {"plain text", "just some text\n", "zip: not a valid zip file"},
      {"empty file", "", "zip: not a valid zip file"},
      {"checksum", buildPackage(badCrc), "zip: checksum error"},
      {"method", buildPackage(badMethod), "zip: unsupported compression algorithm"},
      {"size limit", buildPackage(hugeDeclared, true), "unzip size exceeds the 16777216000 bytes limit"},
      {"styles", buildPackage(badStyles), "XML syntax error on line 1: no element found"},
      {"calculation chain", buildPackage(badCalcChain), "XML syntax error on line 1: mismatched tag"},
      {"workbook", buildPackage(badWorkbook), "XML syntax error on line 1: unclosed token"},
      {"compound file without a package",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\0'),
       "unsupported workbook file format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto workbook = openWorkbook(run, dir.write("book.xlsx", c.bytes));
    ASSERT_FALSE(workbook);
    EXPECT_EQ(workbook.error().text, c.text);
  }
}

TEST(OpenWorkbook, FileSystemFailuresShowTheCleanedPath) {
  xs::Run run;
  TempDir dir;
  std::string base = dir.path().string();
  // The doubled slash and sub/.. are removed from the text itself; the folder sub is never
  // created.
  auto missing = openWorkbook(run, base + "//sub/../missing.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "open " + base + "/missing.xlsx: no such file or directory");

  ::mkdir((base + "/folder.xlsx").c_str(), 0755);
  // A directory is reported as a failed read, where the missing file above is a failed open. The
  // /./ and the trailing slash are gone from the message.
  auto directory = openWorkbook(run, base + "/./folder.xlsx/");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text, "read " + base + "/folder.xlsx: is a directory");
}

TEST(OpenWorkbook, SignatureInsideAZipIsNoCompoundFile) {
  xs::Run run;
  TempDir dir;
  Entries entries = minimalWorkbook({{"Data", worksheetXml()}});
  // Stored, not compressed, so the eight signature bytes appear verbatim in the file. Detection
  // that searched the whole file instead of its start would take this zip for a compound file.
  entries.push_back({.name = "xl/embeddings/oleObject1.bin",
                     .data = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
                     .stored = true});
  auto workbook = openWorkbook(run, dir.write("book.xlsx", buildPackage(entries)));
  ASSERT_TRUE(workbook) << workbook.error().text;
  EXPECT_EQ(workbook->sheets.size(), 1u);
}

// Open then look up a sheet, the way the tool does: the first failure's text, or "ok".
std::string openThenFind(const std::string& path, std::string_view targetSheet,
                         std::string_view lookup) {
  // A new Run for each call, so a deferred part can't carry over from an earlier one. The workbook
  // closes on return, which lets the next call open the same path.
  xs::Run run;
  auto workbook = openWorkbook(run, path, lookingUp(targetSheet));
  if (!workbook) return workbook.error().text;
  auto sheet = findWorksheet(run, *workbook, lookup);
  if (!sheet) return sheet.error().text;
  // A successful lookup must also have cleared the deferred part. The different text makes a
  // skipped check fail the comparison with "ok".
  return run.deferredPart().empty() ? "ok" : "ok, but a part left unchecked";
}

// Naming the target sheet at open leaves its entry to the lookup; the failure reported first
// is the one of checking every entry at open, in directory order.
TEST(OpenWorkbook, TheTargetSheetCheckedLaterFailsInTheSameOrder) {
  xs::Run run;
  const std::string sheet = worksheetXml("<sheetData><row r=\"1\"><c r=\"A1\"/></row></sheetData>");
  auto damage = [](Entries entries, const std::string& name) {
    for (auto& e : entries) {
      if (e.name == name) e.crcOverride = 1234;
    }
    return entries;
  };
  auto withStyles = [](Entries entries, std::string styles) {
    // Appended last, so bad styles come after both worksheets in directory order and a damaged
    // sheet is reported before them.
    entries.push_back({.name = "xl/styles.xml", .data = std::move(styles)});
    return entries;
  };
  const Entries good = minimalWorkbook({{"S", sheet}, {"T", sheet}});
  struct Case {
    std::string what;
    Entries entries;
    std::string result;
  } cases[] = {
      {"sound", good, "ok"},
      {"target damaged", damage(good, "xl/worksheets/sheet1.xml"), "zip: checksum error"},
      {"other sheet damaged", damage(good, "xl/worksheets/sheet2.xml"), "zip: checksum error"},
      {"target's text bad", replaceEntry(good, "xl/worksheets/sheet1.xml", "<worksheet>"),
       "XML syntax error on line 1: no element found"},
      {"target damaged, bad styles after it",
       withStyles(damage(good, "xl/worksheets/sheet1.xml"), "<styleSheet>"), "zip: checksum error"},
      {"bad styles", withStyles(good, "<styleSheet>"), "XML syntax error on line 1: no element found"},
      {"target damaged, a later entry too",
       [&] {
         Entries e = damage(good, "xl/worksheets/sheet1.xml");
         e.push_back({.name = "xl/media/x.bin", .data = "abc", .methodOverride = 99});
         return e;
       }(),
       "zip: checksum error"},
      {"an entry of another method after the target",
       [&] {
         Entries e = good;
         e.push_back({.name = "xl/media/x.bin", .data = "abc", .methodOverride = 99});
         return e;
       }(),
       "zip: unsupported compression algorithm"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("book.xlsx", buildPackage(c.entries));
    // The baseline: no target is named, so nothing is deferred. The next line names the target in
    // another letter case than the lookup and must give the same result.
    EXPECT_EQ(openThenFind(path, "", "S"), c.result);
    EXPECT_EQ(openThenFind(path, "s", "S"), c.result);
    // Compared with its own baseline, not with the table, whose results are for looking up S. Bad
    // text in sheet1.xml, for one, needn't fail a lookup of T.
    EXPECT_EQ(openThenFind(path, "T", "T"), openThenFind(path, "", "T"));
  }
  // Without the lookup the save checks the entry itself.
  std::string path = dir.write("book.xlsx", buildPackage(damage(good, "xl/worksheets/sheet1.xml")));
  auto workbook = openWorkbook(run, path, lookingUp("S"));
  ASSERT_TRUE(workbook);
  // The open succeeded despite the wrong checksum, and the run still names the part that is owed a
  // check.
  EXPECT_EQ(run.deferredPart(), "xl/worksheets/sheet1.xml");
}

// Among many entries the failure reported is that of the first failing entry in directory
// order, the size limit and the target sheet's later check included.
TEST(OpenWorkbook, ChecksFailInDirectoryOrder) {
  const std::string sheet = worksheetXml("<sheetData><row r=\"1\"><c r=\"A1\"/></row></sheetData>");
  // A fixed seed gives the same bytes on every run. The generator captures it by reference, so
  // each call continues the sequence and the entries differ.
  std::uint32_t x = 2463534242u;
  auto noise = [&x] {
    std::string s(16384, '\0');
    // Unsigned arithmetic wraps by definition, and the shift keeps the top byte, the least regular
    // part of such a sequence.
    for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return s;
  };
  // Twenty incompressible media entries before the workbook's own, twenty after.
  Entries good;
  for (int i = 0; i < 20; ++i) good.push_back({.name = "m/a" + std::to_string(i), .data = noise()});
  for (auto& e : minimalWorkbook({{"S", sheet}, {"T", sheet}})) good.push_back(std::move(e));
  for (int i = 0; i < 20; ++i) good.push_back({.name = "m/b" + std::to_string(i), .data = noise()});
  using Change = std::function<void(PackageEntry&)>;
  const Change badCrc = [](PackageEntry& e) { e.crcOverride = 1234; };
  const Change badMethod = [](PackageEntry& e) { e.methodOverride = 99; };
  const Change overLimit = [](PackageEntry& e) { e.declaredSizeOverride = 16777216001; };
  // Applies each change to the entry of exactly that name. A misspelt name changes nothing, and
  // its case would then open as sound.
  auto damaged = [&](std::vector<std::pair<std::string, Change>> changes) {
    Entries entries = good;
    for (auto& e : entries) {
      for (auto& [name, change] : changes) {
        if (e.name == name) change(e);
      }
    }
    return entries;
  };
  const std::string target = "xl/worksheets/sheet1.xml";
  // Pairs of failures appear in both orders, so neither kind can win by its nature: a bad checksum
  // in m/a1 beats a size over the limit in m/a2, and the reverse. A damaged target has to win over
  // m/b0 and m/b10 behind it, even when its check is deferred, but lose to m/a19 in front of it.
  struct Case {
    std::string what;
    Entries entries;
    std::string result;
  } cases[] = {
      {"sound", good, "ok"},
      {"crc, then method", damaged({{"m/a5", badCrc}, {"m/b3", badMethod}}), "zip: checksum error"},
      {"method, then crc", damaged({{"m/a5", badMethod}, {"m/a6", badCrc}}),
       "zip: unsupported compression algorithm"},
      {"last entry", damaged({{"m/b19", badCrc}}), "zip: checksum error"},
      {"crc, then over the limit", damaged({{"m/a1", badCrc}, {"m/a2", overLimit}}),
       "zip: checksum error"},
      {"over the limit, then crc", damaged({{"m/a1", overLimit}, {"m/a2", badCrc}}),
       "unzip size exceeds the 16777216000 bytes limit"},
      {"target, then over the limit", damaged({{target, badCrc}, {"m/b0", overLimit}}),
       "zip: checksum error"},
      {"target, then method", damaged({{target, badCrc}, {"m/b10", badMethod}}),
       "zip: checksum error"},
      {"method, then target", damaged({{"m/a19", badMethod}, {target, badCrc}}),
       "zip: unsupported compression algorithm"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("book.xlsx", buildPackage(c.entries, true));
    EXPECT_EQ(openThenFind(path, "", "S"), c.result);
    EXPECT_EQ(openThenFind(path, "S", "S"), c.result);
  }
}

}  // namespace

}  // namespace xs
