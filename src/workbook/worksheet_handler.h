#pragma once
// The scan of a worksheet's text for what the save changes: the root start tag, the
// extension list, the children that refer to relationships; the cell references checked on
// the way. A handler of the XML reader (no lexer of its own), for a text held whole or streamed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"
#include "xml/xml.h"

namespace xs {

// The bytes of the text at hand while it is scanned: the whole text, or the part of it a
// stream still holds.
struct HeldText {
  const std::string* text = nullptr;
  std::uint64_t begin = 0;  // the offset of (*text)[0] in the document

  // The document's bytes [from, to), or nullopt where they are no longer held.
  std::optional<std::string_view> get(std::uint64_t from, std::uint64_t to) const {
    if (from < begin || to - begin > text->size()) return std::nullopt;
    return std::string_view(*text).substr(from - begin, to - from);
  }
};

// Whether a read of a worksheet checks its cell references: the add run does; the listing,
// which needs only the extension list, does not (a bad reference fails no listing).
enum class CellCheck { kChecked, kUnchecked };

// Locates what the tool changes in a worksheet and, unless told not to, checks its cell
// references.
class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(Worksheet& sheet, const HeldText& held, CellCheck cells = CellCheck::kChecked)
      : sheet_(sheet), held_(held) {
    // The cells of sheetData's rows where they are checked, else the rows: a stream keeps its
    // tail from the last tag reported, which the rows keep short as they pass.
    maxDepth = cells == CellCheck::kChecked ? 3 : 2;
    maxEndDepth = 1;  // the root's end and its children's
    // Of the rows and cells, only the ends of their start tags and the cells' references are
    // read.
    briefDepth = 2;
    briefAttribute = "r";
  }
  Status cellFailure;  // the first bad cell reference
  // The end of the last tag reported: any tag yet to come starts at or after it.
  std::uint64_t lastTagEnd = 0;
  // Whether a child extLst of the root has begun, and where the last one began.
  bool extLstSeen = false;
  std::uint64_t extLstStart = 0;
  // Set when the last extension list's bytes were no longer held when it ended: its span is
  // set, and its bytes [spans.extLstBegin, spans.extLstEnd) must be handed to takeExtLst.
  bool extLstLost = false;
  // Takes the extension list's element; its content is cut out of it in place, so that a long
  // list is held once.
  void takeExtLst(std::string&& element);
  // The end of the start tag of the root's child sheetData; 0 until the parser reports it.
  std::uint64_t sheetDataStartEnd = 0;

  void onStart(const XmlTag& tag) override;
  void onBriefStart(const XmlBriefTag& tag) override;
  void onEnd(const XmlTag& tag) override;

 private:
  Worksheet& sheet_;
  const HeldText& held_;
  bool inSheetData_ = false;
  std::uint64_t extLstContentBegin_ = 0;
  // The last extension list ended: its start tag's size, its content's end (relative to its
  // start), and whether it was an empty-element tag.
  std::size_t extLstStartSize_ = 0;
  std::size_t extLstContentEnd_ = 0;
  bool extLstEmpty_ = false;
  std::string extLstName_;
};

// An empty part reads as an empty document; the save gives it a root of its own.
void setEmptyWorksheet(Worksheet& sheet);

}  // namespace xs
