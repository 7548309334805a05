// The mandatory work of a save, as a floor for the tool's time: read the archive, inflate and
// check the CRC of every entry, compress one worksheet afresh (libdeflate level 6) and copy
// every other entry's compressed bytes, writing the archive to a file. No fsync.
//
//   floor6 INPUT OUTPUT ENTRY

#include <cstdio>
#include <string>

#include "files/locked_file.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

using namespace xs;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor6 INPUT OUTPUT ENTRY\n", stderr);
    return 2;
  }
  const std::string sheet = argv[3];
  // Read as the tool reads it: the file opened once, then read whole through its descriptor.
  auto file = LockedFile::open(argv[1], argv[1]);
  if (!file) return 1;
  auto archive = file->read();
  if (!archive) {
    std::fprintf(stderr, "%s\n", archive.error().text.c_str());
    return 1;
  }
  const std::span<const unsigned char> bytes(*archive);
  auto entries = readZipDirectory(bytes);
  if (!entries) {
    std::fprintf(stderr, "%s\n", entries.error().text.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  ZipWriter writer(
      [out](std::span<const unsigned char> b) -> Status {
        if (std::fwrite(b.data(), 1, b.size(), out) != b.size()) return fail("write failed");
        return {};
      },
      6);
  std::string text;
  bool found = false;
  for (const ZipEntry& entry : *entries) {
    if (auto extracted = extractZipEntry(entry, text); !extracted) {
      std::fprintf(stderr, "%s\n", extracted.error().text.c_str());
      return 1;
    }
    Status added = entry.name == sheet ? writer.addData(entry.name, text)
                                       : writer.addDeflated(entry.name, entry.data, entry.crc32, text.size());
    found = found || entry.name == sheet;
    if (!added) {
      std::fprintf(stderr, "%s\n", added.error().text.c_str());
      return 1;
    }
  }
  if (auto finished = writer.finish(); !finished || std::fclose(out) != 0 || !found) return 1;
  return 0;
}
