#pragma once
// Reading a worksheet's text and scanning it for the save: whole, or streamed through a window
// while it inflates, keeping only the head and tail that the save needs (the mirror of
// worksheet_writer). The listing reads a worksheet the same way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/worker_threads.h"
#include "workbook/workbook.h"
#include "workbook/worksheet_handler.h"
#include "xml/xml.h"
#include "zip/inflate_stream.h"
#include "zip/zip_reader.h"

namespace xs {

// How a worksheet is streamed: the window it is read through (0: every text is read whole,
// for tests: the path other encodings take), and what the stream keeps of the original text
// for the splice, at most: the head from the start, the tail before the extension list (or
// the root end tag), and the spacing of the recorded Deflate block starts (nullopt:
// EntryInflater's default for the entry's size). Where the head or the tail would pass its
// bound, the save compresses the text afresh instead. The stream's parser is made with the
// given options (tests choose them; the tool keeps the defaults). threads: the run's budget,
// from which an entry of inflateAheadFrom bytes or more takes a thread to be inflated ahead
// of the check where one is free (none: never; the outcome is the same).
struct StreamBounds {
  // Below this declared size the thread costs more than it saves.
  static constexpr std::uint64_t kInflateAheadMinimum = std::uint64_t{4} << 20;

  std::size_t window = kInflateWindow;
  std::size_t headKept = std::size_t{8} << 20;
  std::size_t tailKept = std::size_t{16} << 20;
  std::optional<std::uint64_t> blockSpacing;
  XmlParserOptions parser;
  ThreadBudget* threads = nullptr;
  std::uint64_t inflateAheadFrom = kInflateAheadMinimum;
};

enum class StreamOutcome { kDone, kNeedsWholeText };

// Checks the worksheet sheet.partName while its entry inflates through the bounds' window,
// keeping only what the save needs; the sheet gets the findings on kDone and is left as it was
// otherwise. kNeedsWholeText: the text must be read whole instead (another encoding or Strict
// namespace names). An extension list whose bytes were no longer held when it ended is read
// again from the entry once the stream has ended.
//
// The rows and cells of sheetData (nearly all of a large sheet) are checked by an
// XmlContentScanner instead of the parser, which sees the rest. Where the scanner is unsure,
// or anything fails once it was used, the whole check is made again without it: every verdict
// and every failure text is the parser's.
[[nodiscard]] Result<StreamOutcome> streamWorksheet(const ZipEntry& entry, Worksheet& sheet,
                                                    const StreamBounds& bounds = {},
                                                    CellCheck cells = CellCheck::kChecked);

// Reads the worksheet sheet.partName as the add run does: streamed within the bounds with the
// fast check of the rows, streamed again without it where that asks, and read whole where the
// stream can't be used (another encoding, Strict names, an absent part, or a window of 0).
// The failures, and their texts, are those of the whole-text read.
[[nodiscard]] Status readWorksheet(const Workbook& workbook, Worksheet& sheet, const StreamBounds& bounds = {},
                                   CellCheck cells = CellCheck::kChecked);

// The content of the extension list of the worksheet partName, nullopt where it has none: the
// worksheet read by readWorksheet without the check of its cell references (what the listing
// needs of a worksheet).
[[nodiscard]] Result<std::optional<std::string>> readExtLstContent(const Workbook& workbook,
                                                                   std::string_view partName,
                                                                   const StreamBounds& bounds = {});

}  // namespace xs
