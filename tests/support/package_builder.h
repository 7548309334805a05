#pragma once
// A tiny in-memory ZIP maker for tests that need odd archives: wrong CRCs or sizes, other
// compression methods, flags such as encryption or data descriptors, zip64 records, and small
// but complete workbooks. It writes the records itself (Deflate through libdeflate) and shares
// no code with ZipWriter, so a fault of the writer can't hide one of the reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xs {

struct PackageEntry {
  std::string name;
  std::string data;  // the uncompressed content
  bool stored = false;  // stored as is (method 0) instead of Deflate (method 8)
  // Raw Deflate data written instead of compressing data (which the CRC and size still
  // describe): a stream of a shape the compressor here doesn't make.
  std::optional<std::string> deflatedData = std::nullopt;
  // Written instead of the real values; the data itself is unchanged.
  std::optional<std::uint32_t> crcOverride = std::nullopt;
  std::optional<std::uint64_t> declaredSizeOverride = std::nullopt;  // uncompressed size
  std::optional<std::uint16_t> methodOverride = std::nullopt;
  // General-purpose flags for both headers. With bit 3 (data descriptor) the local header
  // holds zero CRC and sizes and a descriptor follows the data.
  std::uint16_t flags = 0;
};

// An archive of the entries in the given order. With zip64, every entry carries zip64 extra
// fields (all 32-bit sizes and offsets set to 0xFFFFFFFF) and the archive ends with the zip64
// end record and locator.
std::string buildPackage(const std::vector<PackageEntry>& entries, bool zip64 = false);

// A minimal valid workbook: [Content_Types].xml, _rels/.rels, xl/workbook.xml,
// xl/_rels/workbook.xml.rels and one worksheet per (sheet name, worksheet part) pair, stored
// as xl/worksheets/sheetN.xml (N from 1). Sheet names are escaped for XML here; the
// worksheet parts are taken as they are (see worksheetXml).
std::vector<PackageEntry> minimalWorkbook(
    const std::vector<std::pair<std::string, std::string>>& sheets);

// A worksheet part: the XML declaration and a worksheet root in the SpreadsheetML main
// namespace (with xmlns:r) around the given content, e.g. "<sheetData/>".
std::string worksheetXml(std::string_view content = "<sheetData/>");

}  // namespace xs
