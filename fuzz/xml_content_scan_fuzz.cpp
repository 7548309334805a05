// Fuzz target for the fast check of plain element content: a content (raw bytes, or, when the
// first byte is odd, pieces of markup chosen by the bytes) is put inside a sheetData element
// and read in pieces of a chosen size, by the parser alone and by the parser with the content
// scanner, with the rows and cells reported whole or briefly. Whenever the scanner accepts the
// content, the parser alone must accept the document and report the same tags at the same
// offsets; when the scanner accepts the content and the parser refuses what follows it, the
// parser alone must refuse the document.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "support/content_scan_check.h"

using namespace xs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool pieces = (data[0] & 1) != 0;
  const std::size_t piece = 1 + data[1] % 64;
  std::string content;
  for (std::size_t i = 2; i < size; ++i) {
    if (pieces) {
      content += kContentPieces[data[i] % std::size(kContentPieces)];
    } else {
      content += static_cast<char>(data[i]);
    }
  }
  const std::string open = "<ws><sheetData>";
  const std::string document = open + content + "</sheetData></ws>";
  // The second bit of the first byte: the rows and cells reported briefly, as the worksheet
  // check reads them.
  TagDepths depths{3, 1, std::numeric_limits<int>::max(), {}};
  if ((data[0] & 2) != 0) {
    depths.briefDepth = 2;
    depths.briefAttribute = "r";
  }
  const ContentScanRun run = runContentScan(document, open.size(), "sheetData", 2, piece, depths);
  if (run.scanned == XmlContentScanner::Outcome::kEnded &&
      (!run.parsed || run.scannedLines != run.lines)) {
    __builtin_trap();
  }
  if (run.scanned == XmlContentScanner::Outcome::kMore && run.parsed) __builtin_trap();
  return 0;
}
