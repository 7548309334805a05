/*
 * Checks how a worksheet's XML is rewritten when its extension list changes, by running one table
 * of inputs and expected outputs down two paths. Each case is packed into a workbook, opened
 * again, given new list content if it has any, and planned as an edit. For streamed sheets the
 * test applies the edit to the original string itself; for sheets held in memory the writer
 * produces the text through a callback. Both must give the same bytes, and the size the edit
 * predicts must match them.
 */
#include "workbook/worksheet_writer.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"
#include "workbook/find.h"
#include "workbook/open.h"

namespace xs {

namespace {

// The sheet pointer comes from a lookup in the workbook stored beside it, so the two travel
// together. It stays null when opening or lookup failed, which callers must check before using it.
struct Loaded {
  std::optional<Workbook> workbook;
  Worksheet* sheet = nullptr;
};

// Wraps the given XML as sheet "S" of a minimal package and opens it. Failures are recorded with
// EXPECT, since ASSERT can't be used in a function that returns a value; the caller's own ASSERT
// on the pointer then ends the test.
Loaded loadSheet(const TempDir& dir, const std::string& xml) {
  xs::Run run;
  Loaded loaded;
  auto workbook = openWorkbook(run, dir.write("w.xlsx", buildPackage(minimalWorkbook({{"S", xml}}))));
  EXPECT_TRUE(workbook) << workbook.error().text;
  if (!workbook) return loaded;
  loaded.workbook.emplace(std::move(*workbook));
  // The lookup comes after the move into loaded, so that the pointer is taken from the workbook
  // that is returned and not from the local one that dies here.
  auto sheet = findWorksheet(run, *loaded.workbook, "S");
  EXPECT_TRUE(sheet) << sheet.error().text;
  if (sheet) loaded.sheet = *sheet;
  return loaded;
}

// The new text as the edit describes it, applied to the original text.
std::string applyEdit(const WorksheetEdit& edit, const std::string& original) {
  // The result is the new head, the kept range from keepBegin up to but not including keepEnd, the
  // three insertion pieces in order, then everything from resumeAt on. Original text between
  // keepEnd and resumeAt is dropped, which is how an old list's content disappears.
  const auto insertion = edit.insertion();
  return edit.head + original.substr(edit.keepBegin, edit.keepEnd - edit.keepBegin) + std::string(insertion[0]) +
         std::string(insertion[1]) + std::string(insertion[2]) + original.substr(edit.resumeAt);
}

std::string writtenText(const Worksheet& sheet, const WorksheetEdit& edit) {
  std::string out;
  // Pieces are joined in the order they arrive, so a wrong order or a repeated piece shows up as a
  // text difference.
  auto written = writeWorksheetText(sheet, edit, [&](std::string_view piece) -> Status {
    out += piece;
    return {};
  });
  EXPECT_TRUE(written) << written.error().text;
  return out;
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct WriteCase {
  std::string what, in, content, out;  // content "-": no extension list added
};

// The root start tag is written anew, so its quotes become double and &apos; becomes &#39;, while
// blanks and comments elsewhere stay as they were. An empty root is opened into a tag pair even if
// nothing is added. A list takes the root's prefix, and an existing list keeps its attributes.
const WriteCase kCases[] = {
    {"untouched", "<?xml version='1.0'?><worksheet xmlns=\"m\" a='&apos;'>\n <sheetData/></worksheet>\n",
     "-", kDecl + "<worksheet xmlns=\"m\" a=\"&#39;\">\n <sheetData/></worksheet>\n"},
    {"new list", "<worksheet xmlns=\"m\"><sheetData/>  </worksheet>", "<ext/>",
     kDecl + "<worksheet xmlns=\"m\"><sheetData/>  <extLst><ext/></extLst></worksheet>"},
    {"prefixed", "<s:worksheet xmlns:s=\"m\"><s:sheetData/></s:worksheet>", "<s:ext/>",
     kDecl + "<s:worksheet xmlns:s=\"m\"><s:sheetData/><s:extLst><s:ext/></s:extLst></s:worksheet>"},
    {"replaced list", "<worksheet><extLst a=\"1\">old</extLst><!-- after --></worksheet>", "new",
     kDecl + "<worksheet><extLst a=\"1\">new</extLst><!-- after --></worksheet>"},
    {"empty list", "<worksheet><extLst/></worksheet>", "new",
     kDecl + "<worksheet><extLst>new</extLst></worksheet>"},
    {"empty root", "<worksheet xmlns=\"m\"/>", "new",
     kDecl + "<worksheet xmlns=\"m\"><extLst>new</extLst></worksheet>"},
    {"empty root, nothing added", "<worksheet xmlns=\"m\"/><!-- c -->", "-",
     kDecl + "<worksheet xmlns=\"m\"></worksheet><!-- c -->"},
    {"empty part", "", "new",
     kDecl + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<extLst>new</extLst></worksheet>"},
    {"relationships declared", "<worksheet xmlns=\"m\"><drawing r:id=\"rId1\"/></worksheet>", "-",
     kDecl + "<worksheet xmlns=\"m\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
             "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
             "<drawing r:id=\"rId1\"/></worksheet>"},
    {"relationships declared, Markup Compatibility bound under another prefix",
     "<worksheet xmlns=\"m\" xmlns:compat=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
     "<drawing r:id=\"rId1\"/></worksheet>",
     "-",
     kDecl + "<worksheet xmlns=\"m\" "
             "xmlns:compat=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<drawing r:id=\"rId1\"/></worksheet>"},
    {"r already declared", "<worksheet xmlns:r=\"x\"><sheetPr/></worksheet>", "-",
     kDecl + "<worksheet xmlns:r=\"x\"><sheetPr/></worksheet>"},
};

TEST(WorksheetWriter, KeepsEverythingButTheRootStartTagAndTheExtensionList) {
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Loaded loaded = loadSheet(dir, c.in);
    ASSERT_NE(loaded.sheet, nullptr);
    Worksheet& sheet = *loaded.sheet;
    EXPECT_TRUE(sheet.streamed);  // UTF-8 without Strict names: not held
    if (c.content != "-") sheet.extLstContent = c.content;
    const WorksheetEdit edit = planWorksheetEdit(sheet);
    // The edit's offsets refer to the sheet's original text, so it is applied to the case's input
    // string.
    EXPECT_EQ(applyEdit(edit, c.in), c.out);
    // For "empty list" the 32 input bytes become 82: 39 of declaration, 11 of root tag, 8 + 3 + 9
    // for the filled list and 12 of end tag.
    EXPECT_EQ(edit.newSize(c.in.size()), c.out.size());
  }
}

// A text held in memory (here UTF-16, decoded at load) is written in pieces from the held
// text, with the same result.
TEST(WorksheetWriter, AHeldTextIsWrittenInPieces) {
  TempDir dir;
  for (const auto& c : kCases) {
    if (c.in.empty()) continue;
    SCOPED_TRACE(c.what);
    Loaded loaded = loadSheet(dir, utf16LittleEndian(c.in));
    ASSERT_NE(loaded.sheet, nullptr);
    Worksheet& sheet = *loaded.sheet;
    ASSERT_FALSE(sheet.streamed);
    // The held text is the decoded UTF-8, equal to the case's input, so the same expected output
    // and sizes apply although the part was stored as UTF-16.
    EXPECT_EQ(sheet.xml, c.in);
    if (c.content != "-") sheet.extLstContent = c.content;
    const WorksheetEdit edit = planWorksheetEdit(sheet);
    EXPECT_EQ(writtenText(sheet, edit), c.out);
    EXPECT_EQ(edit.newSize(sheet.xml.size()), c.out.size());
  }
}

}  // namespace

}  // namespace xs
