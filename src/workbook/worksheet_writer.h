#pragma once
// A loaded worksheet as the save writes it: the edit of its text, and its new archive entry
// (its compressed stream spliced where the original one can be reused, else its text
// compressed anew).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"
#include "zip/deflate_splice.h"
#include "zip/zip_writer.h"

namespace xs {

// The new text of a worksheet: head, then the original text [keepBegin, keepEnd), then the
// insertion, then the original text from resumeAt to its end.
//
// head is the XML declaration, a line feed and a new root start tag from the root attribute
// list: when the worksheet has one of the children that refer to relationships and its root
// doesn't declare the prefix r, xmlns:r (and xmlns:mc, when missing) are declared too.
// The insertion is the extension list (when there is one), and for an empty-element root the
// root's end tag after it: insertionStart, then listContent, a view of the worksheet's own
// extLstContent (never copied, however long), then insertionEnd. The edit refers to the
// worksheet, which must outlive it.
struct WorksheetEdit {
  std::string head;
  std::uint64_t keepBegin = 0;
  std::uint64_t keepEnd = 0;
  std::string insertionStart;
  std::string_view listContent;
  std::string insertionEnd;
  std::uint64_t resumeAt = 0;

  // The insertion's pieces, in order.
  [[nodiscard]] std::array<std::string_view, 3> insertion() const {
    return {insertionStart, listContent, insertionEnd};
  }
  [[nodiscard]] std::uint64_t insertionSize() const {
    return insertionStart.size() + listContent.size() + insertionEnd.size();
  }
  // The new text's size, for an original text of originalSize bytes.
  [[nodiscard]] std::uint64_t newSize(std::uint64_t originalSize) const {
    return head.size() + (keepEnd - keepBegin) + insertionSize() + (originalSize - resumeAt);
  }
};

[[nodiscard]] WorksheetEdit planWorksheetEdit(const Worksheet& worksheet);

// Hands the new text of a worksheet held in memory (Worksheet::xml) to piece, in order,
// without building it.
[[nodiscard]] Status writeWorksheetText(const Worksheet& worksheet, const WorksheetEdit& edit,
                                        const std::function<Status(std::string_view)>& piece);

// A loaded worksheet ready to be written: its edit, and its spliced stream where the
// original one can be reused.
struct PreparedWorksheet {
  const Worksheet* sheet = nullptr;
  WorksheetEdit edit;
  std::optional<DeflateSplice> splice;
};

// Plans the writing of the worksheet held in the part name, before the file is touched. A
// streamed worksheet whose tail the stream did not keep is inflated once more for it.
[[nodiscard]] Result<PreparedWorksheet> prepareWorksheet(const Workbook& workbook,
                                                         std::string_view name,
                                                         const Worksheet& sheet);

// Adds the worksheet's new entry to zip: the spliced stream where there is one; else the text
// compressed anew, a streamed worksheet's original text inflated once more (whole, when it is
// small).
[[nodiscard]] Status addWorksheet(ZipWriter& zip, const Workbook& workbook, std::string_view name,
                                  const PreparedWorksheet& prepared);

}  // namespace xs
