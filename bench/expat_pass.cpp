// One expat parse of a worksheet, as a floor for the tool's XML check: the entry is inflated
// first (not timed), then parsed in one call with an element handler that does nothing. Prints
// the parse's seconds.
//
//   expat_pass INPUT ENTRY

#include <expat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "files/locked_file.h"
#include "zip/zip_reader.h"

using namespace xs;

namespace {

void XMLCALL startElement(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL endElement(void*, const XML_Char*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: expat_pass INPUT ENTRY\n", stderr);
    return 2;
  }
  // Read as the tool reads it: the file opened once, then read whole through its descriptor.
  auto file = LockedFile::open(argv[1], argv[1]);
  if (!file) return 1;
  auto archive = file->read();
  if (!archive) return 1;
  auto entries = readZipDirectory(std::span<const unsigned char>(*archive));
  if (!entries) return 1;
  std::string text;
  for (const ZipEntry& entry : *entries) {
    if (entry.name != argv[2]) continue;
    if (!extractZipEntry(entry, text)) return 1;
    const auto start = std::chrono::steady_clock::now();
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, startElement, endElement);
    const bool parsed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!parsed) return 1;
    std::printf("%.6f\n", seconds);
    return 0;
  }
  return 1;
}
