// Fuzz target for the worksheet round trip: arbitrary bytes as the worksheet part of a small
// workbook; the tool opens it, adds a group of sparklines, saves it, and opens the saved file
// again. Whenever the group could be added, the save must succeed, the saved worksheet must
// load, and it must mean what the original meant outside its root start tag and its extension
// list: the same elements, attributes and text in the same order, the same bytes between the
// root start tag and the extension list, and every attribute of the original root still there.
//
// The worksheet is loaded as the tool loads it: a UTF-8 text that needs no namespace
// replacement is checked as it streams and not held, any other is held decoded; the property
// is checked on the text the loaded worksheet's offsets refer to, for either form.
//
// The workbook is written to a file in a directory of its own under TMPDIR (best on a memory
// file system), because the save is a file replacement.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sparkline/add_group.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/save.h"
#include "xml/xml.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

using namespace xs;

namespace {

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";
constexpr std::string_view kPackageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
constexpr std::string_view kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view kWorkbookRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";

const std::string& workbookPath() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/roundtrip-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    return pattern + "/book.xlsx";
  }();
  return path;
}

bool writeWorkbook(std::string_view worksheet) {
  std::string archive;
  ZipWriter zip(
      [&](std::span<const unsigned char> bytes) -> Status {
        archive.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
      },
      1);
  if (!zip.addData("[Content_Types].xml", kContentTypes) ||
      !zip.addData("_rels/.rels", kPackageRelationships) ||
      !zip.addData("xl/_rels/workbook.xml.rels", kWorkbookRelationships) ||
      !zip.addData("xl/workbook.xml", kWorkbook) ||
      !zip.addData("xl/worksheets/sheet1.xml", worksheet) || !zip.finish())
    return false;
  FILE* file = std::fopen(workbookPath().c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  bool written = std::fwrite(archive.data(), 1, archive.size(), file) == archive.size();
  if (std::fclose(file) != 0 || !written) __builtin_trap();
  return true;
}

// What a worksheet means outside its root start tag's attributes and its extension list: one
// line per element start (name and attributes), element end and run of text.
class Meaning : public XmlHandler {
 public:
  explicit Meaning(std::string_view extLstName) : extLstName_(extLstName) { receivesText = true; }
  std::string events;

  void onStart(const XmlTag& tag) override {
    if (skipDepth_ >= 0) return;
    if (tag.depth == 1 && tag.name == extLstName_) {
      skipDepth_ = tag.depth;
      return;
    }
    flushText();
    events += "<" + std::string(tag.name);
    if (tag.depth > 0) {
      for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
        events += " " + std::string(tag.attributeName(i)) + "=\"" + std::string(tag.attributeValue(i)) + "\"";
      }
    }
    events += ">\n";
  }
  void onEnd(const XmlTag& tag) override {
    if (skipDepth_ >= 0) {
      if (tag.depth == skipDepth_) skipDepth_ = -1;
      return;
    }
    flushText();
    events += "</" + std::string(tag.name) + ">\n";
  }
  void onText(std::string_view text) override {
    if (skipDepth_ < 0) text_ += text;
  }
  void flushText() {
    if (!text_.empty()) events += "text " + text_ + "\n";
    text_.clear();
  }

 private:
  std::string extLstName_;
  int skipDepth_ = -1;
  std::string text_;
};

// The text a worksheet's spans are offsets into: the one held in xml, or, for a streamed
// worksheet, its entry's bytes as they are (only a UTF-8 text that needs no namespace
// replacement streams). What the stream kept of it must be its own bytes.
std::string textOf(const Workbook& workbook, const Worksheet& sheet) {
  if (!sheet.streamed) return sheet.xml;
  std::string text;
  if (!extractZipEntry(workbook.parts.at(sheet.partName), text)) __builtin_trap();
  const StreamedText& kept = *sheet.streamed;
  if (!text.starts_with(kept.head)) __builtin_trap();
  if (kept.tailKept &&
      (kept.tailBegin > text.size() || std::string_view(text).substr(kept.tailBegin) != kept.tail))
    __builtin_trap();
  return text;
}

// The spans' invariants (see WorksheetSpans) for a scanned text of the given size.
bool spansHold(const WorksheetSpans& spans, std::size_t size) {
  if (spans.size != size || spans.rootStartBegin >= spans.rootStartEnd ||
      spans.rootStartEnd > spans.rootEndBegin || spans.rootEndBegin > size)
    return false;
  if (spans.rootIsEmpty && spans.rootEndBegin != spans.rootStartEnd) return false;
  if (spans.hasExtLst) {
    return spans.rootStartEnd <= spans.extLstBegin && spans.extLstBegin < spans.extLstEnd &&
           spans.extLstEnd <= spans.rootEndBegin;
  }
  return spans.extLstBegin == 0 && spans.extLstEnd == 0;
}

// The meaning of a text, the content of its extension list (named as the saved worksheet's,
// which has one) left out.
std::string meaningOf(const Worksheet& saved, std::string_view text) {
  std::string extLstName = saved.extLstOpen.substr(1, saved.extLstOpen.find_first_of(" >/") - 1);
  Meaning meaning(extLstName);
  if (!parseXml(text, meaning)) __builtin_trap();
  meaning.flushText();
  return meaning.events;
}

// The bytes between the root start tag and the extension list (or the root end tag).
std::string_view middleOf(const Worksheet& sheet, std::string_view text) {
  std::size_t end = sheet.spans.hasExtLst ? sheet.spans.extLstBegin : sheet.spans.rootEndBegin;
  return text.substr(sheet.spans.rootStartEnd, end - sheet.spans.rootStartEnd);
}

// Writes the input as the worksheet, adds a group, saves, and checks the saved worksheet
// against the original.
void roundTrip(std::string_view input) {
  xs::Run run;
  if (!writeWorkbook(input)) return;
  auto workbook = openWorkbook(run, workbookPath());
  if (!workbook) return;
  auto loaded = findWorksheet(run, *workbook, "Sheet1");
  if (!loaded) return;
  const Worksheet original = **loaded;  // before the group changes its root and extension list
  const std::string originalText = textOf(*workbook, original);
  if (originalText.empty()) return;  // an empty part: the save writes a root of its own
  if (!spansHold(original.spans, originalText.size())) __builtin_trap();
  SparklineRequest request;
  request.locations = {"Z1", "Z2"};
  request.ranges = {"Sheet1!A1:E1", "Sheet1!A2:E2"};
  if (!addSparklineGroup(run, *workbook, "Sheet1", request)) return;
  if (!saveWorkbook(run, *workbook)) __builtin_trap();

  auto saved = openWorkbook(run, workbookPath());
  if (!saved) __builtin_trap();
  auto sheet = findWorksheet(run, *saved, "Sheet1");
  if (!sheet) __builtin_trap();
  const Worksheet& reread = **sheet;
  const std::string rereadText = textOf(*saved, reread);
  if (!spansHold(reread.spans, rereadText.size())) __builtin_trap();

  if (reread.rootName != original.rootName || !reread.spans.hasExtLst) __builtin_trap();
  if (middleOf(reread, rereadText) != middleOf(original, originalText)) __builtin_trap();
  if (meaningOf(reread, rereadText) != meaningOf(reread, originalText)) __builtin_trap();
  for (const auto& attribute : original.rootAttributes) {
    bool kept = false;
    for (const auto& now : reread.rootAttributes) {
      if (now.prefix != attribute.prefix || now.localName != attribute.localName) continue;
      // mc:Ignorable may gain the prefixes the group needs.
      kept = now.value == attribute.value || attribute.localName == "Ignorable";
    }
    if (!kept) __builtin_trap();
  }
  if (!reread.extLstContent || reread.extLstContent->find("Sheet1!A2:E2") == std::string::npos)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  roundTrip(input);
  return 0;
}
