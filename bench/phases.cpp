// Times the phases of one run of the tool on a workbook, and the Deflate level of the saved
// worksheet: how long each level takes and how large the archive entry gets.
//
//   phases WORKBOOK SHEET

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "sparkline/add_group.h"
#include "workbook/find.h"
#include "workbook/open.h"
#include "workbook/worksheet_writer.h"

using namespace xs;

namespace {

// The steady clock can't be set back, so a change of the system time during a phase doesn't
// distort its result.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::puts("usage: phases WORKBOOK SHEET");
    return 2;
  }
  // One start variable serves every phase: it must be reset right before the work it times, or the
  // phase would include the ones before it.
  auto start = std::chrono::steady_clock::now();
  auto workbook = openWorkbook(argv[1]);
  if (!workbook) {
    std::puts(workbook.error().text.c_str());
    return 1;
  }
  std::printf("open (read, check every entry, sheet map): %.3f s\n", secondsSince(start));

  start = std::chrono::steady_clock::now();
  // This handle is taken before the group is added and dereferenced again for writing, so the edit
  // must leave it valid.
  auto sheet = findWorksheet(*workbook, argv[2]);
  if (!sheet) {
    std::puts(sheet.error().text.c_str());
    return 1;
  }
  std::printf("find (read, parse, check cell references): %.3f s\n", secondsSince(start));

  start = std::chrono::steady_clock::now();
  if (auto added = addSparklineGroup(*workbook, argv[2], {{"Z1"}, {"A1:E1"}, false}); !added) {
    std::puts(added.error().text.c_str());
    return 1;
  }
  // The first star unwraps the result, the second follows the handle it holds to the worksheet.
  std::string xml = writeWorksheet(**sheet);
  std::printf("add and write the worksheet text (%zu bytes): %.3f s\n", xml.size(),
              secondsSince(start));

  for (int level : {1, 3, 6, 9}) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    // Sized to the level's worst case, so the compressor can't run out of room and return 0.
    // Allocating and zero-filling happen before the clock starts.
    std::string out(libdeflate_deflate_compress_bound(compressor, xml.size()), '\0');
    start = std::chrono::steady_clock::now();
    std::size_t size = libdeflate_deflate_compress(compressor, xml.data(), xml.size(), out.data(),
                                                   out.size());
    double seconds = secondsSince(start);
    // For example, 250,000 bytes from a text of 1,000,000 print as 25.0%.
    std::printf("deflate level %d: %.3f s, %zu bytes (%.1f%% of the text)\n", level, seconds,
                size, 100.0 * static_cast<double>(size) / static_cast<double>(xml.size()));
    libdeflate_free_compressor(compressor);
  }
  return 0;
}
