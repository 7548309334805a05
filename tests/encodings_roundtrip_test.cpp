// Workbooks whose parts are written in other encodings than UTF-8, run through the tool.
// Encoded bytes were made with Python's codecs (cp1252, cp932, utf-16-le/-be) and pasted here.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/package_builder.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "text/encodings.h"
#include "xml/xml.h"
#include "zip/zip_reader.h"

namespace xs {

using namespace std::string_literals;

namespace {

const std::string kSpreadsheetMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A worksheet whose A1 holds an inline string and B1:E1 numbers, declared in `encoding`;
// the cell text comes already encoded.
std::string worksheet(std::string_view encoding, std::string_view encodedText) {
  // `encoding` is only written into the declaration and nothing is converted here, so the caller
  // must pass cell text whose bytes match it.
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
         "\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + kSpreadsheetMainNs + "\" xmlns:r=\"" + kRel +
         "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
         std::string(encodedText) +
         "</t></is></c><c r=\"B1\"><v>1</v></c><c r=\"C1\"><v>2</v></c><c r=\"D1\"><v>3</v></c>"
         "<c r=\"E1\"><v>4</v></c></row></sheetData></worksheet>";
}

// ASCII widened to UTF-16 code units.
std::string utf16Of(std::string_view ascii, bool bigEndian) {
  std::string out;
  // The braces build a string from exactly two chars, which keeps the zero byte: 'A' gives 00 41
  // in big-endian order and 41 00 in little-endian.
  for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// The UTF-16 worksheet: the markup widened around the encoded cell text.
std::string utf16Worksheet(std::string_view encodedText, bool bigEndian, bool bom) {
  // The cell text is UTF-16 already and must not be widened again, so a 01 byte, which the markup
  // does not contain, holds its place while the ASCII is built and is then cut out.
  std::string ascii = worksheet("UTF-16", "\x01");
  std::size_t at = ascii.find('\x01');
  std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  return out + utf16Of(ascii.substr(0, at), bigEndian) + std::string(encodedText) +
         utf16Of(ascii.substr(at + 1), bigEndian);
}

// A failure comes back as text in parentheses, not as an assertion, so its reason ends up in the
// caller's own failure output.
std::string entryText(const std::string& archive, std::string_view name) {
  auto entries = readZipDirectory(bytes(archive));
  if (!entries) return "(" + entries.error().text + ")";
  for (const auto& entry : *entries) {
    if (entry.name != name) continue;
    std::string text;
    if (auto status = extractZipEntry(entry, text); !status) return "(" + status.error().text + ")";
    return text;
  }
  return "(no entry)";
}

// The text of every t element and whether an x14:sparklineGroup is there.
struct SheetContent : XmlHandler {
  std::vector<std::string> texts;
  bool inText = false;
  SheetContent() { receivesText = true; }
  bool hasGroup = false;
  // Every start tag sets inText afresh and every end tag clears it, so the numbers in the v
  // elements are not collected.
  void onStart(const XmlTag& tag) override {
    inText = tag.name == "t";
    // Adding the entry at the start tag makes an empty t count too, and gives onText an entry to
    // append to whenever inText is true.
    if (inText) texts.emplace_back();
    if (tag.name == "x14:sparklineGroup") hasGroup = true;
  }
  void onEnd(const XmlTag&) override { inText = false; }
  void onText(std::string_view text) override {
    if (inText) texts.back() += text;
  }
};

// Reads the saved worksheet as any reader would: by its own declaration.
void expectSavedSheet(const std::string& archivePath, std::string_view cellText) {
  std::string text = entryText(readFile(archivePath), "xl/worksheets/sheet1.xml");
  // Converts the text in place, and parseXml below reads the result. A failed ASSERT returns only
  // from this helper, so a calling loop still goes on to its next case.
  auto decoded = decodeXmlToUtf8(text);
  ASSERT_TRUE(decoded) << decoded.error().text;
  SheetContent content;
  auto parsed = parseXml(text, content);
  ASSERT_TRUE(parsed) << parsed.error().text << "\n" << text;
  // Comparing the whole list also checks that the saved sheet has exactly one t element, so a lost
  // or doubled cell text fails as well.
  EXPECT_EQ(content.texts, std::vector<std::string>{std::string(cellText)});
  EXPECT_TRUE(content.hasGroup);
}

TEST(EncodingsRoundTrip, WorksheetsInOtherEncodingsKeepTheirText) {
  // The sheet bytes are in the declared encoding, while `text` is what a reader should get after
  // decoding. In the UTF-16 cases the s suffix keeps the zero bytes, and literals are split after
  // a hex escape where the next letter would be read as another hex digit, as in "\xDF" "e".
  struct Case {
    std::string what;
    std::string sheet;
    std::string text;  // the cell text, as UTF-8
  } cases[] = {
      {"windows-1252", worksheet("windows-1252", "Gr\xFC\xDF" "e"), "Grüße"},
      {"shift_jis", worksheet("shift_jis", "\x93\xFA\x96{\x8C\xEA"), "日本語"},
      {"utf-16le with BOM",
       utf16Worksheet("G\x00r\x00\xFC\x00\xDF\x00" "e\x00 \x00\xE5" "e,g\x9E\x8A"s, false, true),
       "Grüße 日本語"},
      {"utf-16be without BOM",
       utf16Worksheet("\x00G\x00r\x00\xFC\x00\xDF\x00" "e\x00 e\xE5g,\x8A\x9E"s, true, false),
       "Grüße 日本語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir.write("book.xlsx", buildPackage(minimalWorkbook({{"Sheet1", c.sheet}})));
    // The tool writes its result back to the same path, which is why expectSavedSheet reads `path`
    // again afterwards.
    ToolRun run = runTool({path, "Sheet1", "F1", "Sheet1!A1:E1"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    expectSavedSheet(path, c.text);
  }
}

TEST(EncodingsRoundTrip, SheetNameFromAWorkbookPartInWindows1252IsFound) {
  auto entries = minimalWorkbook({{"Sheet1", worksheet("UTF-8", "x")}});
  for (auto& entry : entries) {
    if (entry.name != "xl/workbook.xml") continue;
    // DC is Ü in windows-1252, whereas the sheet name given to the tool below is UTF-8 (C3 9C).
    // The two match only if the workbook part is decoded before its names are compared.
    entry.data = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<workbook xmlns=\"" + kSpreadsheetMainNs +
                 "\" xmlns:r=\"" + kRel +
                 "\"><sheets><sheet name=\"\xDC" "bersicht\" sheetId=\"1\" r:id=\"rId1\"/>"
                 "</sheets></workbook>";
  }
  TempDir dir;
  std::string path = dir.write("book.xlsx", buildPackage(entries));
  ToolRun run = runTool({path, "Übersicht", "F1", "Übersicht!A1:E1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  expectSavedSheet(path, "x");
}

TEST(EncodingsRoundTrip, UnsupportedEncodingFailsAndLeavesTheFile) {
  TempDir dir;
  // The package is kept in memory so that the file can be compared with it byte for byte after the
  // failed run.
  const std::string package =
      buildPackage(minimalWorkbook({{"Sheet1", worksheet("hz-gb-2312", "x")}}));
  std::string path = dir.write("book.xlsx", package);
  ToolRun run = runTool({path, "Sheet1", "F1", "Sheet1!A1:E1"});
  EXPECT_EQ(run.status, 1);
  // The message is expected on standard output, with exit status 1 and nothing on standard error.
  EXPECT_EQ(run.out, "xml: unsupported encoding \"hz-gb-2312\"\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(sameBytes(package, readFile(path)));
}

}  // namespace

}  // namespace xs
