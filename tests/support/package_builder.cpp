/*
 * Builds ZIP archives byte by byte in a string, and the parts of a small workbook to put in them.
 * buildPackage makes one pass over the entries, appending each local header and its data to the
 * archive while collecting the matching central directory records in a second string. The
 * directory and end records follow once all entries are placed. minimalWorkbook only returns
 * entries, so a caller can change them before passing them to buildPackage.
 */
#include "support/package_builder.h"

#include <libdeflate.h>

#include <stdexcept>

namespace xs {

namespace {

// Writes the low byte first, as ZIP requires, and drops bits above the 16th. put32 and put64 build
// on it, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04.
void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

std::string deflate(const std::string& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  if (c == nullptr) throw std::runtime_error("libdeflate_alloc_compressor failed");
  // The bound is the largest size the compressor can need for this input, so the compression can't
  // run out of room; the string is then cut to the real length.
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Each character is looked at once, so the ampersands it adds are not escaped again. Apostrophes
// stay as they are, which is valid inside the double-quoted attributes built below.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

}  // namespace

std::string buildPackage(const std::vector<PackageEntry>& entries, bool zip64) {
  std::string archive;
  std::string directory;
  for (const PackageEntry& e : entries) {
    // stored wins over deflatedData, which wins over compressing data here. A methodOverride
    // changes only the number in the headers, not these bytes.
    const std::string body = e.stored ? e.data : e.deflatedData ? *e.deflatedData : deflate(e.data);
    const std::uint16_t method = e.methodOverride.value_or(e.stored ? 0 : 8);
    // Computed from the uncompressed data even when deflatedData supplies the body, so the two
    // must agree unless a mismatch is wanted.
    const std::uint32_t crc =
        e.crcOverride.value_or(libdeflate_crc32(0, e.data.data(), e.data.size()));
    const std::uint64_t size = e.declaredSizeOverride.value_or(e.data.size());
    // Taken before the local header is written, because the directory must point to the header's
    // first byte, not to the data.
    const std::uint64_t offset = archive.size();
    const bool descriptor = (e.flags & kDataDescriptorFlag) != 0;
    // The ZIP version needed to extract: 45 means 4.5, which introduced zip64, and 20 means 2.0,
    // enough for Deflate.
    const std::uint16_t version = zip64 ? 45 : 20;

    put32(archive, 0x04034b50);
    put16(archive, version);
    put16(archive, e.flags);
    put16(archive, method);
    put32(archive, 0);  // DOS time and date
    put32(archive, descriptor ? 0 : crc);
    // Compressed size comes first, then uncompressed. A descriptor takes precedence over zip64
    // here: the fields are then zero rather than 0xFFFFFFFF.
    put32(archive, descriptor ? 0 : zip64 ? 0xFFFFFFFF : body.size());
    put32(archive, descriptor ? 0 : zip64 ? 0xFFFFFFFF : size);
    put16(archive, e.name.size());
    // The extra field takes 20 bytes: 2 for its id, 2 for its length and 8 for each of two sizes.
    put16(archive, zip64 ? 20 : 0);
    archive += e.name;
    if (zip64) {
      put16(archive, 1);
      put16(archive, 16);
      // In the zip64 field the uncompressed size comes first, the reverse of the header's order.
      put64(archive, descriptor ? 0 : size);
      put64(archive, descriptor ? 0 : body.size());
    }
    archive += body;
    // The descriptor carries the values the local header left at zero; its sizes are 8 bytes wide
    // with zip64 and 4 without.
    if (descriptor) {
      put32(archive, 0x08074b50);
      put32(archive, crc);
      if (zip64) {
        put64(archive, body.size());
        put64(archive, size);
      } else {
        put32(archive, body.size());
        put32(archive, size);
      }
    }

    put32(directory, 0x02014b50);
    // Version made by, then version needed.
    put16(directory, version);
    put16(directory, version);
    put16(directory, e.flags);
    put16(directory, method);
    put32(directory, 0);  // DOS time and date
    // The directory holds the real CRC and sizes, or their overrides, even for an entry with a
    // descriptor.
    put32(directory, crc);
    put32(directory, zip64 ? 0xFFFFFFFF : body.size());
    put32(directory, zip64 ? 0xFFFFFFFF : size);
    put16(directory, e.name.size());
    // 4 bytes of id and length plus three 8-byte values: here the offset joins the two sizes.
    put16(directory, zip64 ? 28 : 0);
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk number
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, zip64 ? 0xFFFFFFFF : offset);
    directory += e.name;
    if (zip64) {
      put16(directory, 1);
      put16(directory, 24);
      put64(directory, size);
      put64(directory, body.size());
      put64(directory, offset);
    }
  }

  const std::uint64_t directoryOffset = archive.size();
  archive += directory;
  if (zip64) {
    const std::uint64_t recordOffset = archive.size();
    put32(archive, 0x06064b50);
    // The record's length without its signature and this field itself: 2 + 2 + 4 + 4 + 4 × 8 = 44.
    put64(archive, 44);
    put16(archive, 45);
    put16(archive, 45);
    put32(archive, 0);
    put32(archive, 0);
    put64(archive, entries.size());
    put64(archive, entries.size());
    put64(archive, directory.size());
    put64(archive, directoryOffset);
    // The locator has a fixed size and sits right before the end record, which is how a reader
    // gets from there to the zip64 record.
    put32(archive, 0x07064b50);
    put32(archive, 0);
    put64(archive, recordOffset);
    put32(archive, 1);
  }
  put32(archive, 0x06054b50);
  put32(archive, 0);  // disk numbers
  // The entry count for this disk and for the whole archive. All-ones values tell a reader to take
  // the real ones from the zip64 record.
  put16(archive, zip64 ? 0xFFFF : entries.size());
  put16(archive, zip64 ? 0xFFFF : entries.size());
  put32(archive, zip64 ? 0xFFFFFFFF : directory.size());
  put32(archive, zip64 ? 0xFFFFFFFF : directoryOffset);
  put16(archive, 0);  // comment length
  return archive;
}

std::vector<PackageEntry> minimalWorkbook(
    const std::vector<std::pair<std::string, std::string>>& sheets) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

  std::string types =
      decl +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string sheetList;
  std::string workbookRels =
      decl +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<PackageEntry> worksheets;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties a sheet together: the second gets sheet2.xml, sheetId 2 and rId2, and its
    // relationship must carry the same id as its sheet element.
    const std::string n = std::to_string(i + 1);
    const std::string part = "xl/worksheets/sheet" + n + ".xml";
    types += "<Override PartName=\"/" + part +
             "\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    sheetList += "<sheet name=\"" + escape(sheets[i].first) + "\" sheetId=\"" + n +
                 "\" r:id=\"rId" + n + "\"/>";
    workbookRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                    "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    worksheets.push_back({.name = part, .data = sheets[i].second});
  }
  types += "</Types>";
  workbookRels += "</Relationships>";

  std::vector<PackageEntry> entries{
      {.name = "[Content_Types].xml", .data = types},
      {.name = "_rels/.rels",
       .data = decl +
               "<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"" +
               rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {.name = "xl/workbook.xml",
       .data = decl + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets>" +
               sheetList + "</sheets></workbook>"},
      {.name = "xl/_rels/workbook.xml.rels", .data = workbookRels},
  };
  entries.insert(entries.end(), worksheets.begin(), worksheets.end());
  return entries;
}

std::string worksheetXml(std::string_view content) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
         std::string(content) + "</worksheet>";
}

}  // namespace xs
