// Times the ZIP reader and writer on one archive: reading the file and extracting every
// entry (with its CRC check) into memory that holds them all, or into one reused buffer;
// writing all parts anew with Deflate at the save's level; writing them by copying their
// compressed data, as the save does for untouched parts.
//
//   zip_bench ARCHIVE OUTPUT    writes OUTPUT (Deflate) and OUTPUT.copy (copied entries);
//                               prints one line per measurement: name, seconds (best of 3)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

using namespace xs;

namespace {

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string readWhole(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

long fileSize(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<long>(in.tellg());
}

template <class F>
double bestOfThree(F run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void check(const Status& s) {
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().text.c_str());
    std::exit(1);
  }
}

// Writes through a FILE*, as the save writes through its file.
template <class AddAll>
void writeFile(const char* path, AddAll addAll) {
  std::FILE* f = std::fopen(path, "wb");
  ZipWriter writer(
      [f](std::span<const unsigned char> b) -> Status {
        if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) return fail("write failed");
        return {};
      },
      6);
  addAll(writer);
  check(writer.finish());
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zip_bench ARCHIVE OUTPUT\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> parts;
  std::size_t total = 0;
  const double read = bestOfThree([&] {
    const std::string archive = readWhole(argv[1]);
    auto entries = readZipDirectory(bytes(archive));
    if (!entries) check(std::unexpected(entries.error()));
    parts.clear();
    total = 0;
    for (const ZipEntry& entry : *entries) {
      std::string data;
      check(extractZipEntry(entry, data));
      total += data.size();
      parts.emplace_back(entry.name, std::move(data));
    }
  });
  std::printf("read+extract %.3f  (%zu entries, %.1f MB uncompressed)\n", read, parts.size(),
              static_cast<double>(total) / 1e6);

  // The same extraction into one reused buffer, as a streaming tester such as unzip -t
  // works: the difference to the above is the cost of holding every part in fresh memory.
  const double reused = bestOfThree([&] {
    const std::string archive = readWhole(argv[1]);
    auto entries = readZipDirectory(bytes(archive));
    std::string data;
    for (const ZipEntry& entry : *entries) check(extractZipEntry(entry, data));
  });
  std::printf("read+extract-reused %.3f\n", reused);

  const double write = bestOfThree([&] {
    writeFile(argv[2], [&](ZipWriter& w) {
      for (const auto& [name, data] : parts) check(w.addData(name, data));
    });
  });
  std::printf("write-deflate %.3f  (%ld bytes)\n", write, fileSize(argv[2]));

  const std::string archive = readWhole(argv[1]);
  auto entries = readZipDirectory(bytes(archive));
  const std::string copyPath = std::string(argv[2]) + ".copy";
  const double copy = bestOfThree([&] {
    writeFile(copyPath.c_str(), [&](ZipWriter& w) {
      for (const ZipEntry& e : *entries)
        check(w.addDeflated(e.name, e.data, e.crc32, e.uncompressedSize));
    });
  });
  std::printf("write-copy %.3f\n", copy);
  return 0;
}
