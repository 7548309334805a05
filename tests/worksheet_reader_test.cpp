// The worksheet check made while the text streams through a window, against the check of
// the whole text: the same texts accepted, the same failures, the same findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/reparse_deferral.h"
#include "support/deflate_samples.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "support/whole_text_extlst.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/part_reader.h"
#include "workbook/save.h"
#include "workbook/worksheet_reader.h"
#include "zip/deflate_stream.h"
#include "zip/splice_keep.h"

namespace xs {

namespace {

// Each test runs with the streamed read's parser deferring the re-parse of a cut token, and
// without.
class StreamedWorksheetRead : public EachReparseDeferral {};
XS_INSTANTIATE_FOR_EACH_REPARSE_DEFERRAL(StreamedWorksheetRead);

// What a lookup found, as one comparable text.
std::string findings(Result<Worksheet*> found) {
  if (!found) return "failure: " + found.error().text;
  const Worksheet& w = **found;
  std::string out = "root " + w.rootName + " prefix " + w.spreadsheetPrefix;
  const WorksheetSpans& s = w.spans;
  for (std::uint64_t v : {s.size, s.rootStartBegin, s.rootStartEnd, s.rootEndBegin, s.extLstBegin,
                          s.extLstEnd}) {
    out += " " + std::to_string(v);
  }
  out += s.rootIsEmpty ? " empty" : "";
  out += s.hasExtLst ? " extLst" : "";
  out += w.usesRelationships ? " r" : "";
  for (const auto& a : w.rootAttributes) out += " [" + a.prefix + "|" + a.localName + "|" + a.value + "]";
  out += " open " + w.extLstOpen + " close " + w.extLstClose;
  out += " content " + (w.extLstContent ? *w.extLstContent : std::string("(none)"));
  return out;
}

// What the whole-text lookup finds in sheet S of the workbook at path; the workbook is closed
// again, since each open holds the file's lock.
std::string wholeTextFindings(const std::string& path) {
  xs::Run run;
  auto whole = openWorkbook(run, path);
  if (!whole) return "open failed: " + whole.error().text;
  std::string found = findings(findWorksheet(run, *whole, "S", 0));
  EXPECT_TRUE(closeWorkbook(*whole));
  return found;
}

const std::string kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::string rows(int count, std::string_view lastReference = "") {
  std::string out = "<sheetData>";
  for (int r = 1; r <= count; ++r) {
    std::string reference = r == count && !lastReference.empty() ? std::string(lastReference)
                                                                 : "B" + std::to_string(r);
    out += "<row r=\"" + std::to_string(r) + "\"><c r=\"" + reference + "\" t=\"inlineStr\"><is><t>é𝄞ü " +
           std::to_string(r) + "</t></is></c></row>\n";
  }
  return out + "</sheetData>";
}

// The tail kept for the save reaches back as far as the splice needs it for the extension
// list (or the root end tag).
void expectTailReachesBack(const Worksheet& w) {
  const StreamedText& kept = *w.streamed;
  if (!kept.tailKept || kept.blocks.empty()) return;
  const std::uint64_t limit = w.spans.hasExtLst ? w.spans.extLstBegin : w.spans.rootEndBegin;
  EXPECT_LE(kept.tailBegin, spliceTailStart(kept.blocks, limit));
}

// Everything a stream of the entry found and kept, taken as findWorksheet takes it (once more
// without the fast check where that asks for it), as one comparable text.
std::string streamedFindings(const ZipEntry& entry, std::size_t window, StreamBounds bounds) {
  bounds.window = window;
  Worksheet sheet;
  auto outcome = streamWorksheet(entry, sheet, bounds);
  if (!outcome) return "failure: " + outcome.error().text;
  std::string out = "outcome " + std::to_string(static_cast<int>(*outcome)) + " " + findings(&sheet);
  if (!sheet.streamed) return out;
  const StreamedText& kept = *sheet.streamed;
  out += " head " + kept.head + " tail " + std::to_string(kept.tailBegin) + (kept.tailKept ? " kept " : " lost ") +
         kept.tail + (kept.contentScanned ? " scanned" : " parsed") + " blocks";
  for (const DeflateBlockStart& b : kept.blocks) {
    out += " " + std::to_string(b.bitOffset) + "/" + std::to_string(b.outputOffset) + "/" +
           std::to_string(b.crcBefore) + (b.stored ? "s" : "") + (b.storedAfter ? "a" : "");
  }
  return out;
}

// Inflated ahead on a thread of its own, the stream of the workbook's sheet (read with the
// parser options given) finds and keeps all that it does on one; checked where the text makes
// a few thousand pieces at most, since each costs the threads a hand-over.
void expectInflatedAheadAlike(const Workbook& workbook, std::size_t textSize, std::size_t window,
                              const XmlParserOptions& parser) {
  if (textSize / window >= 4000) return;
  const ZipEntry& entry = workbook.parts.at("xl/worksheets/sheet1.xml");
  StreamBounds inPlace;
  inPlace.parser = parser;
  StreamBounds ahead = inPlace;
  ThreadBudget threads(2);
  ahead.threads = &threads;
  ahead.inflateAheadFrom = 0;
  EXPECT_EQ(streamedFindings(entry, window, ahead), streamedFindings(entry, window, inPlace));
}

TEST_P(StreamedWorksheetRead, AgreesWithTheWholeTextCheck) {
  xs::Run run;
  const std::string root = "<worksheet xmlns=\"" + kMainNamespace + "\">";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  struct Case {
    std::string what, text;
  } cases[] = {
      {"plain", decl + root + rows(40) + "</worksheet>"},
      {"byte-order mark", "\xEF\xBB\xBF" + decl + root + rows(3) + "</worksheet>"},
      {"comments and instructions before the root",
       decl + "<!-- a comment é -->\n<?pi data?>\n" + root + rows(3) + "</worksheet>\n<!-- end -->\n"},
      {"document type", decl + "<!DOCTYPE worksheet>" + root + rows(2) + "</worksheet>"},
      {"no declaration", root + rows(2) + "</worksheet>"},
      {"prefixed, attributes", "<x:worksheet xmlns:x=\"" + kMainNamespace + "\" a=\"&amp;&#x1D11E;\" b='\"'>" +
                                   "<x:sheetPr/><x:sheetData/><x:extLst><x:ext uri=\"u\">é</x:ext>"
                                   "</x:extLst></x:worksheet>"},
      {"extension list, then more", root + rows(5) + "<extLst a=\"1\"><ext>one</ext></extLst>"
                                    "<drawing/><extLst><ext>two</ext></extLst>\n</worksheet>"},
      {"empty extension list", root + "<sheetData/><extLst/></worksheet>"},
      {"empty root", "<worksheet xmlns=\"" + kMainNamespace + "\"/>"},
      {"long text before the list", root + rows(3) + "<x>" + std::string(300000, 'z') +
                                        "</x><extLst><ext/></extLst></worksheet>"},
      {"many rows, then the list", root + rows(6000) + "<extLst><ext>e</ext></extLst></worksheet>"},
      {"many rows", root + rows(6000) + "</worksheet>"},
      {"bad reference in the last row", root + rows(50, "A0") + "</worksheet>"},
      {"bad reference, then bad XML", root + rows(5, "1A") + "</sheet>"},
      {"unclosed root", decl + root + rows(3)},
      {"junk after the root", root + "</worksheet>junk"},
      {"invalid UTF-8", root + "<sheetData>\xC3(</sheetData></worksheet>"},
      {"split character at the end", root + "</worksheet>\xF0\x9D"},
      {"white space only", "  \n "},
      {"empty part", ""},
      // The rows as the fast check of plain content takes them, or leaves them to the parser.
      {"comment among the rows", root + "<sheetData><row r=\"1\"/><!-- c --><row r=\"2\"><c r=\"A2\"/>"
                                        "</row></sheetData><extLst/></worksheet>"},
      {"CDATA and character references", root + rows(30) + "<sheetData><row><c r=\"A1\"><v><![CDATA[1]]>"
                                                "&#50;</v></c></row></sheetData></worksheet>"},
      {"mismatched tag in the last row", root + rows(300).replace(rows(300).size() - 20, 6, "</rox>") +
                                             "</worksheet>"},
      {"bad XML after the rows", root + rows(300) + "\n<x></y></worksheet>"},
      {"bad reference, bad XML after the rows", root + rows(30, "A0") + "\n\n<x></y></worksheet>"},
      {"the same attribute twice in a cell",
       root + "<sheetData><row><c r=\"A1\" r=\"A2\"/></row></sheetData></worksheet>"},
      {"]]> in a cell", root + "<sheetData><row><c r=\"A1\"><v>]]></v></c></row></sheetData></worksheet>"},
      {"a control character in a cell", root + rows(40) + "<sheetData><row><c r=\"A1\"><v>\x01</v></c>"
                                               "</row></sheetData></worksheet>"},
      {"sheetData named in a comment first", root + "<!-- <sheetData> -->" + rows(20) + "</worksheet>"},
      {"an empty sheetData, then another", root + "<sheetData/><sheetData><row><c r=\"A0\"/></row>"
                                                  "</sheetData></worksheet>"},
      {"prefixed sheetData with attributes",
       "<x:worksheet xmlns:x=\"" + kMainNamespace + "\"><x:sheetData a=\">\" b='/>'><x:row r=\"1\">"
       "<x:c r=\"A1\"/><x:c r=\"XFE1\"/></x:row></x:sheetData><x:extLst><x:ext/></x:extLst></x:worksheet>"},
      {"cell beyond the last column", root + "<sheetData><row><c r=\"XFE1\"/></row></sheetData></worksheet>"},
      {"rows without their end", root + rows(30).substr(0, 900)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", c.text}})));
    auto whole = openWorkbook(run, path);
    ASSERT_TRUE(whole) << whole.error().text;
    const std::string expected = findings(findWorksheet(run, *whole, "S", 0));
    for (const auto& [name, sheet] : whole->worksheets) EXPECT_FALSE(sheet.streamed);
    // Each open holds the file's lock until the workbook is closed.
    ASSERT_TRUE(closeWorkbook(*whole));
    for (std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                               std::size_t{4096}, std::size_t{16384}, kInflateWindow}) {
      SCOPED_TRACE(window);
      auto workbook = openWorkbook(run, path);
      ASSERT_TRUE(workbook);
      expectInflatedAheadAlike(*workbook, c.text.size(), window, parserOptions());
      auto found = findWorksheet(run, *workbook, "S", window, parserOptions());
      EXPECT_EQ(findings(found), expected);
      if (!found) continue;
      const Worksheet& w = **found;
      ASSERT_TRUE(w.streamed);
      EXPECT_TRUE(w.xml.empty());
      // What is kept of the original text is the original text.
      EXPECT_EQ(w.streamed->head, c.text.substr(0, w.streamed->head.size()));
      if (w.streamed->tailKept) {
        EXPECT_EQ(w.streamed->tail, c.text.substr(w.streamed->tailBegin));
      }
      expectTailReachesBack(w);
    }
  }
}

// Texts the stream hands over to the whole-text path, which finds the same.
TEST_P(StreamedWorksheetRead, OtherEncodingsAndStrictNamesAreReadWhole) {
  xs::Run run;
  const std::string body = rows(2) + "</worksheet>";
  struct Case {
    std::string what, text;
  } cases[] = {
      {"UTF-16", utf16LittleEndian("<worksheet xmlns=\"" + kMainNamespace + "\">" + body)},
      {"declared single-byte encoding",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><worksheet xmlns=\"" + kMainNamespace + "\">\xE9" + body},
      {"Strict namespace at the root",
       "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">" + body},
      {"Strict name late in the text", "<worksheet xmlns=\"" + kMainNamespace + "\">" + rows(400) +
                                           "<extLst><ext xmlns:d=\"http://purl.oclc.org/ooxml/drawingml/main\"/>"
                                           "</extLst></worksheet>"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", c.text}})));
    const std::string expected = wholeTextFindings(path);
    for (std::size_t window : {std::size_t{7}, kInflateWindow}) {
      auto workbook = openWorkbook(run, path);
      ASSERT_TRUE(workbook);
      auto found = findWorksheet(run, *workbook, "S", window, parserOptions());
      ASSERT_TRUE(found) << found.error().text;
      EXPECT_EQ(findings(found), expected);
      EXPECT_FALSE((*found)->streamed);
      EXPECT_FALSE((*found)->xml.empty());
    }
  }
}

// What the inflate finds wrong with the data comes first, however early the parse failed
// (with or without the fast check of the rows), and what the parse finds comes only from
// sound data.
TEST_P(StreamedWorksheetRead, DataFailuresComeBeforeWhatTheParseFound) {
  xs::Run run;
  const std::string root = "<worksheet xmlns=\"" + kMainNamespace + "\">";
  const std::string body = rows(8000) + "</worksheet>";  // several windows of 256 KiB
  ASSERT_GT(body.size(), 2 * kInflateWindow);
  struct Text {
    std::string what, text, whenSound;
  } texts[] = {
      {"sound", root + body, "ok"},
      {"bad XML at the start", "<worksheet><a></b>" + body,
       "failure: XML syntax error on line 1: mismatched tag"},
      {"document type", "<!DOCTYPE worksheet>" + root + body,
       "failure: xml: document type declaration on line 1 not allowed"},
      {"bad cell reference at the start", root + "<sheetData><row r=\"1\"><c r=\"A0\"/></row>" +
                                              body.substr(std::string_view("<sheetData>").size()),
       "failure: cannot convert cell \"A0\" to coordinates: invalid cell name \"A0\""},
      {"bad XML at the end", root + body + "<junk/>",
       "failure: XML syntax error on line 8001: junk after document element"},
      {"bad cell reference at the end", root + rows(8000, "A0") + "</worksheet>",
       "failure: cannot convert cell \"A0\" to coordinates: invalid cell name \"A0\""},
  };
  enum class Damage { kNone, kChecksum, kTruncated, kDeclaredLarger };
  TempDir dir;
  for (const auto& t : texts) {
    for (Damage damage : {Damage::kNone, Damage::kChecksum, Damage::kTruncated, Damage::kDeclaredLarger}) {
      SCOPED_TRACE(t.what + ", damage " + std::to_string(static_cast<int>(damage)));
      auto entries = minimalWorkbook({{"S", t.text}});
      std::string expected = t.whenSound;
      for (auto& e : entries) {
        if (e.name != "xl/worksheets/sheet1.xml") continue;
        if (damage == Damage::kChecksum) {
          // Found once the last byte is in.
          e.crcOverride = crc32Update(0, t.text) ^ 1;
          expected = "failure: zip: checksum error";
        } else if (damage == Damage::kTruncated) {
          const std::string compressed = deflated(t.text);
          e.data = compressed.substr(0, compressed.size() * 9 / 10);
          e.stored = true;
          e.methodOverride = 8;
          e.declaredSizeOverride = t.text.size();
          e.crcOverride = crc32Update(0, t.text);
          expected = "failure: zip: corrupt deflate data";
        } else if (damage == Damage::kDeclaredLarger) {
          e.declaredSizeOverride = t.text.size() + 1;
          expected = "failure: zip: not a valid zip file";
        }
      }
      const std::string path = dir.write("book.xlsx", buildPackage(entries));
      for (std::size_t window : {std::size_t{0}, std::size_t{4096}, std::size_t{16384}, kInflateWindow}) {
        SCOPED_TRACE(window);
        // Named at the open, the sheet's entry is left to the lookup to check.
        auto workbook = openWorkbook(run, path, lookingUp("S"));
        ASSERT_TRUE(workbook) << workbook.error().text;
        auto found = findWorksheet(run, *workbook, "S", window, parserOptions());
        EXPECT_EQ(found ? std::string("ok") : "failure: " + found.error().text, expected);
        if (found && window > 0) {
          EXPECT_TRUE((*found)->streamed);
        }
      }
    }
  }
}

// The rows of a sheet in plain markup are checked by the fast check of plain content; a
// sheet with anything else in its rows by the parser alone (findings as above).
TEST_P(StreamedWorksheetRead, PlainRowsAreScannedFast) {
  xs::Run run;
  const std::string root = "<worksheet xmlns=\"" + kMainNamespace + "\">";
  struct Case {
    std::string what, text;
    bool scanned;
  } cases[] = {
      {"plain", root + rows(3000) + "</worksheet>", true},
      {"prefixed", "<x:worksheet xmlns:x=\"" + kMainNamespace + "\"><x:sheetData>"
                   "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>", true},
      {"a comment among the rows", root + rows(3000).replace(50, 0, "<!-- -->") + "</worksheet>", false},
      {"a character reference in the last row",
       root + rows(3000).replace(rows(3000).rfind("<t>") + 3, 0, "&#65;") + "</worksheet>", false},
      {"an empty sheetData", root + "<sheetData/></worksheet>", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", c.text}})));
    for (std::size_t window : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kInflateWindow}) {
      SCOPED_TRACE(window);
      auto workbook = openWorkbook(run, path);
      ASSERT_TRUE(workbook);
      auto found = findWorksheet(run, *workbook, "S", window, parserOptions());
      ASSERT_TRUE(found) << found.error().text;
      ASSERT_TRUE((*found)->streamed);
      EXPECT_EQ((*found)->streamed->contentScanned, c.scanned);
    }
  }
}

// Every worksheet of the workbooks from other producers is found alike by the whole-text
// check and by the streamed one, with or without the fast check of the rows; and most are
// taken by the fast check.
TEST_P(StreamedWorksheetRead, ProducersSheetsReadAlikeEveryWay) {
  xs::Run run;
  int sheets = 0;
  int scanned = 0;
  for (const auto& file : std::filesystem::directory_iterator(XS_TEST_DATA "/corpus")) {
    const std::string path = file.path().string();
    if (!path.ends_with(".xlsx") && !path.ends_with(".xlsm") && !path.ends_with(".xltx")) continue;
    auto names = openWorkbook(run, path);
    if (!names) continue;  // the damaged ones: their failures are the open's tests
    std::vector<std::string> sheetNames;
    for (const auto& [name, part] : names->sheets) sheetNames.push_back(name);
    ASSERT_TRUE(closeWorkbook(*names));
    for (const std::string& name : sheetNames) {
      SCOPED_TRACE(path + ", sheet " + name);
      std::string expected;
      {
        auto workbook = openWorkbook(run, path);
        ASSERT_TRUE(workbook);
        expected = findings(findWorksheet(run, *workbook, name, 0));
        ASSERT_TRUE(closeWorkbook(*workbook));
      }
      for (std::size_t window : {std::size_t{5}, kInflateWindow}) {
        auto workbook = openWorkbook(run, path);
        ASSERT_TRUE(workbook);
        auto found = findWorksheet(run, *workbook, name, window, parserOptions());
        EXPECT_EQ(findings(found), expected);
        if (found && (*found)->streamed && window == kInflateWindow) {
          ++sheets;
          scanned += (*found)->streamed->contentScanned ? 1 : 0;
        }
        ASSERT_TRUE(closeWorkbook(*workbook));
      }
    }
  }
  // The producers' sheets the fast check takes, as many whether or not the parser defers a
  // cut token: fewer would be a loss of its reach.
  EXPECT_EQ(sheets, 70);
  EXPECT_GE(scanned, 54);
}

// What sends the text to the whole-text path, found late in a long text, far behind the
// inflate: the stream stops cleanly and the whole text finds the same as without a stream. An
// extension list longer than the kept tail stays streamed: its bytes are read again.
TEST_P(StreamedWorksheetRead, TheWholeTextPathTakesOverLate) {
  xs::Run run;
  const std::string root = "<worksheet xmlns=\"" + kMainNamespace + "\">";
  struct Case {
    std::string what, text;
    bool readWhole = true;
  } cases[] = {
      {"Strict name at the end", root + rows(8000) +
                                     "<extLst><ext xmlns:d=\"http://purl.oclc.org/ooxml/drawingml/main\"/>"
                                     "</extLst></worksheet>"},
      {"Strict name at the end, bad XML at the start",
       "<worksheet><a></b>" + rows(8000) + "<x xmlns:d=\"http://purl.oclc.org/ooxml/drawingml/main\"/>"},
      {"extension list longer than the tail kept", root + rows(20) + "<extLst><ext>" +
                                                        std::string(std::size_t{17} << 20, 'e') +
                                                        "</ext></extLst></worksheet>", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", c.text}})));
    const std::string expected = wholeTextFindings(path);
    for (std::size_t window : {std::size_t{4096}, std::size_t{16384}, kInflateWindow}) {
      SCOPED_TRACE(window);
      auto workbook = openWorkbook(run, path);
      ASSERT_TRUE(workbook);
      expectInflatedAheadAlike(*workbook, c.text.size(), window, parserOptions());
      auto found = findWorksheet(run, *workbook, "S", window, parserOptions());
      EXPECT_EQ(findings(found), expected);
      if (found) {
        EXPECT_EQ(!(*found)->streamed, c.readWhole);
      }
    }
  }
}

// The worksheet part of the saved workbook at path.
std::string savedSheet(const std::string& path) {
  xs::Run run;
  auto saved = openWorkbook(run, path);
  if (!saved) return "open failed: " + saved.error().text;
  auto text = readPartText(*saved, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(closeWorkbook(*saved));
  return text ? *text : "read failed: " + text.error().text;
}

// Shapes against the stream, with the bounds lowered: what is kept (head, tail, block starts)
// stays within its bound whatever lies between the rows and the extension list, the findings
// are those of the whole text, and the saved sheet is the one the whole-text path saves.
TEST(WorksheetStreamBounds, KeptTextStaysWithinItsBounds) {
  xs::Run run;
  const std::string root = "<worksheet xmlns=\"" + kMainNamespace + "\">";
  const std::string list = "<extLst><ext uri=\"u\">e</ext></extLst>";
  // White space of no pattern, so that Deflate cuts it into blocks of about 300 KB (a run of
  // one blank would make blocks of 4 MiB): the splice needs a tail from a block start before
  // the limit, two blocks or so.
  std::string blanks(std::size_t{4} << 20, ' ');
  std::uint32_t seed = 12345;
  for (char& c : blanks) {
    seed = seed * 1103515245u + 12345u;
    c = " \t\n\r"[(seed >> 16) & 3];
  }
  // A comment's text of no pattern either.
  std::string words(std::size_t{4} << 20, ' ');
  for (std::size_t i = 0; i < words.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    words[i] = "ab -\n\r<>"[(seed >> 16) % 8];
    if (words[i] == '-' && (i == 0 || i + 1 == words.size() || words[i - 1] == '-')) words[i] = 'a';
  }
  const std::string comment = "<!--" + words + "-->";
  std::string rowsWithComment = rows(3000);
  rowsWithComment.insert(rowsWithComment.find('\n', 9000) + 1, comment);
  constexpr std::size_t kBlanksBound = 1280 << 10, kSmallBound = 256 << 10;
  struct Case {
    std::string what, text;
    std::size_t tailBound;
    bool spliceable;  // whether the tail the splice needs stays kept
  } cases[] = {
      {"blanks before the extension list", root + rows(3000) + blanks + list + "</worksheet>", kBlanksBound, true},
      {"blanks before the root end tag", root + rows(3000) + blanks + "</worksheet>", kBlanksBound, true},
      {"blanks among the root's children", root + rows(3000) + blanks + "<drawing/>\n \n" + list + "\n</worksheet>",
       kBlanksBound, true},
      {"blanks after the extension list, which the tail must reach back to",
       root + rows(3000) + list + blanks + "</worksheet>", kBlanksBound, false},
      {"a long comment before the extension list",
       root + rows(3000) + "<!--" + std::string(std::size_t{2} << 20, 'c') + "-->" + list + "</worksheet>",
       kSmallBound, false},
      // The tail is kept from the first tag after the last one the parser reported: a cell's
      // inner tags, which it doesn't report, hold it before the comment.
      {"a long comment among the rows", root + rowsWithComment + list + "</worksheet>", kBlanksBound, false},
      {"a long comment before the extension list, no pattern in it",
       root + rows(3000) + comment + list + "</worksheet>", kBlanksBound, true},
      {"an extension list longer than the tail", root + rows(3000) + "<extLst><ext>" +
                                                     std::string(std::size_t{2} << 20, 'e') + "</ext></extLst>"
                                                     "</worksheet>", kSmallBound, false},
  };
  constexpr std::size_t kWindow = 16 << 10;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StreamBounds bounds{
        .window = kWindow, .headKept = 64 << 10, .tailKept = c.tailBound, .blockSpacing = 16 << 10, .parser = {}};
    const std::string package = buildPackage(minimalWorkbook({{"S", c.text}}));
    const std::string wholePath = dir.write("whole.xlsx", package);
    const std::string streamPath = dir.write("stream.xlsx", package);
    auto whole = openWorkbook(run, wholePath);
    ASSERT_TRUE(whole);
    const std::string expected = findings(findWorksheet(run, *whole, "S", 0));
    ASSERT_FALSE(expected.starts_with("failure")) << expected;
    ASSERT_TRUE(saveWorkbook(run, *whole));
    ASSERT_TRUE(closeWorkbook(*whole));

    auto workbook = openWorkbook(run, streamPath);
    ASSERT_TRUE(workbook);
    Worksheet sheet;
    sheet.partName = "xl/worksheets/sheet1.xml";
    resetXmlParserMemoryPeak();
    const std::size_t expatBefore = xmlParserMemory().held;
    auto outcome = streamWorksheet(workbook->parts.at(sheet.partName), sheet, bounds);
    ASSERT_TRUE(outcome) << outcome.error().text;
    // Expat holds a few windows, however long a comment.
    EXPECT_LT(xmlParserMemory().peak - expatBefore, 16 * kWindow + 2 * kXmlRunTrimDefault);
    ASSERT_EQ(*outcome, StreamOutcome::kDone);
    ASSERT_TRUE(sheet.streamed);
    const StreamedText& kept = *sheet.streamed;
    EXPECT_LE(kept.head.size(), bounds.headKept);
    EXPECT_LE(kept.tail.size(), 2 * bounds.tailKept + kWindow);
    EXPECT_LE(kept.blocks.size(), 2 * (c.text.size() / *bounds.blockSpacing) + 2);
    EXPECT_EQ(kept.tailKept, c.spliceable);
    if (kept.tailKept) {
      EXPECT_EQ(kept.tail, c.text.substr(kept.tailBegin));
      expectTailReachesBack(sheet);
    }
    auto& entry = workbook->worksheets.emplace(sheet.partName, std::move(sheet)).first->second;
    EXPECT_EQ(findings(&entry), expected);
    ASSERT_TRUE(saveWorkbook(run, *workbook));
    ASSERT_TRUE(closeWorkbook(*workbook));
    const std::string saved = savedSheet(streamPath);
    EXPECT_EQ(saved.size(), savedSheet(wholePath).size());
    EXPECT_TRUE(saved == savedSheet(wholePath));
  }
}

// What the listing's read of a worksheet found, as one comparable text.
std::string shownExtLst(const Result<std::optional<std::string>>& content) {
  if (!content) return "failure: " + content.error().text;
  return *content ? "content: " + **content : "none";
}

// The listing's read of every worksheet against the whole-text reference, through windows of
// the given sizes (the smallest ones only for texts that are not long): the same content, the
// same failure texts.
void expectListingReadsAgree(const std::string& path, const std::vector<std::size_t>& windows,
                             const XmlParserOptions& options) {
  xs::Run run;
  auto workbook = openWorkbook(run, path, readOnlyOpen());
  ASSERT_TRUE(workbook) << workbook.error().text;
  for (const auto& [name, part] : workbook->sheets) {
    SCOPED_TRACE("sheet " + name);
    const std::string expected = shownExtLst(wholeTextExtLstContent(*workbook, part));
    for (std::size_t window : windows) {
      if (window < 4096 && workbook->parts.at(part).uncompressedSize > (std::size_t{64} << 10)) continue;
      SCOPED_TRACE(window);
      StreamBounds bounds;
      bounds.window = window;
      bounds.parser = options;
      EXPECT_EQ(shownExtLst(readExtLstContent(*workbook, part, bounds)), expected);
    }
  }
}

const std::vector<std::size_t> kListingWindows = {1, 3, 4096, 16384, kInflateWindow};

// Shapes that reach every branch of the streamed read: long runs the parser is spared,
// rows longer than a window, other encodings and Strict names (read whole), malformed
// markup found in each phase, and extension lists of every form. A bad cell reference is
// no failure of this read.
TEST_P(StreamedWorksheetRead, TheListingsReadFindsWhatTheWholeTextHolds) {
  xs::Run run;
  const std::string root = "<worksheet xmlns=\"" + kMainNamespace + "\">";
  const std::string list = "<extLst><ext uri=\"{u}\"><x:n xmlns:x=\"urn:n\">é</x:n></ext></extLst>";
  const std::string end = list + "</worksheet>";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string longRun(300 << 10, 'z');
  std::string blanksInText;
  for (std::size_t i = 0; i < (150 << 10); ++i) blanksInText += " x";
  std::string wideRow = "<sheetData><row r=\"1\">";
  for (int c = 1; c <= 20000; ++c) wideRow += "<c r=\"A1\"><v>" + std::to_string(c) + "</v></c>";
  wideRow += "</row></sheetData>";
  std::string rowsWithComment = rows(300);
  rowsWithComment.insert(rowsWithComment.find('\n', 400) + 1, "<!--" + longRun + "-->");
  enum Found { kContent, kNone, kFailure };
  struct Case {
    std::string what, text;
    Found found;
  } cases[] = {
      {"plain, with a list", decl + root + rows(300) + end, kContent},
      {"plain, without", decl + root + rows(300) + "</worksheet>", kNone},
      {"a long comment among the rows", root + rowsWithComment + end, kContent},
      {"a long comment before the list", root + rows(30) + "<!--" + longRun + "-->" + end, kContent},
      {"a long instruction", root + rows(30) + "<?pi " + longRun + "?>" + end, kContent},
      {"a long CDATA section in a cell", root + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                         "<![CDATA[" + longRun + "]]></t></is></c></row></sheetData>" + end, kContent},
      {"long blanks before the list", root + rows(30) + std::string(300 << 10, ' ') + end, kContent},
      {"long blanks in text", root + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                  blanksInText + "</t></is></c></row></sheetData>" + end, kContent},
      {"a row longer than the windows", root + wideRow + end, kContent},
      {"a text longer than the windows", root + "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                             longRun + "</t></is></c></row></sheetData>" + end, kContent},
      {"bad cell references", root + rows(40, "A0") + "<sheetData><row><c r=\"1A\"/></row></sheetData>" + end,
       kContent},
      {"byte-order mark", "\xEF\xBB\xBF" + decl + root + rows(3) + end, kContent},
      {"UTF-16", utf16LittleEndian(root + rows(3) + end), kContent},
      {"a single-byte encoding", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + root + rows(3) +
                                     "<extLst><ext uri=\"{u}\">\xE9</ext></extLst></worksheet>", kContent},
      {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"x-none\"?>" + root + end, kFailure},
      {"Strict names", "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\">" + rows(30) +
                           "<extLst><ext xmlns:d=\"http://purl.oclc.org/ooxml/drawingml/main\"/></extLst>"
                           "</worksheet>", kContent},
      {"a Strict name late in the list", root + rows(3000) + "<extLst><ext xmlns:d=\"http://purl.oclc.org/ooxml/"
                                                             "drawingml/main\"/></extLst></worksheet>", kContent},
      {"two lists, the last one counts", root + rows(3) + "<extLst><ext>1</ext></extLst><drawing/>" + end,
       kContent},
      {"a list deeper down is none", root + "<sheetPr><extLst><ext/></extLst></sheetPr>" + rows(3) +
                                         "</worksheet>", kNone},
      {"a prefixed list", "<x:worksheet xmlns:x=\"" + kMainNamespace + "\"><x:sheetData/><x:extLst><x:ext>"
                          "e</x:ext></x:extLst></x:worksheet>", kContent},
      {"an empty-element list", root + rows(3) + "<extLst/></worksheet>", kContent},
      {"a list before the rows", root + list + rows(300) + "</worksheet>", kContent},
      {"an empty root", "<worksheet xmlns=\"" + kMainNamespace + "\"/>", kNone},
      {"an empty part", "", kNone},
      {"blanks only", " \n ", kFailure},
      {"a mismatched tag among the rows", root + rows(300).replace(5000, 6, "</rox>") + end, kFailure},
      {"a mismatched tag in the list", root + rows(300) + "<extLst><ext></ex></extLst></worksheet>", kFailure},
      {"an unclosed root", decl + root + rows(300), kFailure},
      {"junk after the root", root + rows(3) + end + "junk", kFailure},
      {"invalid UTF-8 in a comment", root + rows(30) + "<!-- \xC3( -->" + end, kFailure},
      {"invalid UTF-8 in a cell", root + "<sheetData><row><c><v>\xFF</v></c></row></sheetData>" + end, kFailure},
      {"a document type", "<!DOCTYPE worksheet>" + root + end, kFailure},
      {"a character that is none", root + rows(30) + "<sheetData><row><c><v>&#0;</v></c></row></sheetData>" + end,
       kFailure},
      {"an undefined entity", root + rows(30) + "<sheetData><row><c><v>&x;</v></c></row></sheetData>" + end,
       kFailure},
      {"-- in a long comment", root + rows(30) + "<!--" + longRun + "--" + longRun + "-->" + end, kFailure},
      {"an unclosed long comment", root + rows(30) + "<!--" + longRun, kFailure},
      {"the same attribute twice", root + "<sheetData><row><c r=\"A1\" r=\"A2\"/></row></sheetData>" + end,
       kFailure},
      {"a list longer than the tail kept", root + rows(20) + "<extLst><ext>" + std::string(std::size_t{17} << 20, 'e') +
                                               "</ext></extLst></worksheet>", kContent},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", c.text}})));
    {
      // The case is the shape it says it is.
      auto workbook = openWorkbook(run, path, readOnlyOpen());
      ASSERT_TRUE(workbook) << workbook.error().text;
      auto reference = wholeTextExtLstContent(*workbook, "xl/worksheets/sheet1.xml");
      EXPECT_EQ(!reference ? kFailure : *reference ? kContent : kNone, c.found) << shownExtLst(reference);
    }
    const bool huge = c.text.size() > (std::size_t{4} << 20);
    expectListingReadsAgree(path, huge ? std::vector<std::size_t>{kInflateWindow} : kListingWindows,
                            parserOptions());
  }
  // A part the package lacks reads as an empty worksheet.
  const std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", root + end}})));
  auto workbook = openWorkbook(run, path, readOnlyOpen());
  ASSERT_TRUE(workbook);
  StreamBounds bounds;
  bounds.parser = parserOptions();
  EXPECT_EQ(shownExtLst(readExtLstContent(*workbook, "xl/worksheets/none.xml", bounds)), "none");
}

// Read for the listing, a worksheet's rows pass without the tail kept for its extension list
// growing with them: the list after 20 MiB of rows is still held when it ends (not read a
// second time from the entry), as in the add run's read.
TEST(WorksheetStreamBounds, TheListingsReadKeepsItsTailShortAmongTheRows) {
  xs::Run run;
  const std::string text = "<worksheet xmlns=\"" + kMainNamespace + "\">" + rows(300000) +
                           "<extLst><ext uri=\"u\">e</ext></extLst></worksheet>";
  ASSERT_GT(text.size(), StreamBounds{}.tailKept);
  TempDir dir;
  const std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"S", text}})));
  auto workbook = openWorkbook(run, path, readOnlyOpen());
  ASSERT_TRUE(workbook);
  for (CellCheck cells : {CellCheck::kChecked, CellCheck::kUnchecked}) {
    SCOPED_TRACE(static_cast<int>(cells));
    Worksheet sheet;
    sheet.partName = "xl/worksheets/sheet1.xml";
    ASSERT_TRUE(readWorksheet(*workbook, sheet, StreamBounds{}, cells));
    ASSERT_TRUE(sheet.streamed);
    EXPECT_TRUE(sheet.streamed->tailKept);
    EXPECT_LT(sheet.streamed->tail.size(), std::size_t{2} << 20);
    EXPECT_EQ(sheet.extLstContent, "<ext uri=\"u\">e</ext>");
  }
}

// Every worksheet of the workbooks from other producers, read for the listing, against the
// whole-text reference.
TEST_P(StreamedWorksheetRead, TheListingsReadOfProducersSheetsAgrees) {
  xs::Run run;
  int sheets = 0;
  for (const auto& file : std::filesystem::directory_iterator(XS_TEST_DATA "/corpus")) {
    const std::string path = file.path().string();
    if (!path.ends_with(".xlsx") && !path.ends_with(".xlsm") && !path.ends_with(".xltx")) continue;
    {
      auto workbook = openWorkbook(run, path, readOnlyOpen());
      if (!workbook) continue;  // the damaged ones: their failures are the open's tests
      sheets += static_cast<int>(workbook->sheets.size());
    }
    SCOPED_TRACE(path);
    expectListingReadsAgree(path, kListingWindows, parserOptions());
  }
  EXPECT_GE(sheets, 66);
}

}  // namespace

}  // namespace xs
