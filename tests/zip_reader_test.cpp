/*
 * Builds small zip archives in memory, breaks some of them, and checks what the reader returns or
 * which error text it gives. buildPackage turns PackageEntry values into archive bytes; readAll
 * then reads the directory and extracts entry after entry, and failureText reduces that outcome to
 * one string. Faults come in two ways: overrides make the builder write them, or a patch changes
 * bytes of the finished archive. The patches find their fields by fixed offsets from the first
 * central header or from the archive's end, so they depend on the builder's layout and on there
 * being no archive comment.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "support/deflate_samples.h"
#include "support/bytes.h"
#include "support/package_builder.h"
#include "support/temp_dir.h"

namespace xs {

namespace {

// Holds its own copies, so a result outlives both the archive and its directory entries.
struct Extracted {
  std::string name;
  std::uint16_t method;
  std::string data;
};

// Reads the directory and extracts every entry, as opening a workbook does.
Result<std::vector<Extracted>> readAll(const std::string& archive) {
  auto entries = readZipDirectory(bytes(archive));
  if (!entries) return std::unexpected(entries.error());
  std::vector<Extracted> out;
  for (const ZipEntry& entry : *entries) {
    std::string data;
    // The first entry that fails ends the whole read and discards those already extracted, so a
    // single bad entry decides the outcome.
    if (auto ok = extractZipEntry(entry, data); !ok) return std::unexpected(ok.error());
    out.push_back({entry.name, entry.method, std::move(data)});
  }
  return out;
}

// No case expects "(no failure)", so an archive that reads when it should not shows up as a plain
// text mismatch.
std::string failureText(const std::string& archive) {
  auto result = readAll(archive);
  return result ? "(no failure)" : result.error().text;
}

// Positions in an archive without comment: the end record is its last 22 bytes.
std::size_t endRecord(const std::string& archive) { return archive.size() - 22; }
// Takes the first match from the front, so it holds only while no entry's name or data contains
// these four bytes.
std::size_t firstCentralHeader(const std::string& archive) {
  return archive.find(std::string("PK\x01\x02", 4));
}

// The Python check below counts these entries as 9; adding or removing one means changing that
// number too.
std::vector<PackageEntry> assortedEntries() {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  return {
      {.name = "[Content_Types].xml", .data = "<Types/>"},
      {.name = "stored.bin", .data = binary, .stored = true},
      {.name = "xl\\worksheets\\sheet1.xml", .data = xmlLikeText(300000)},
      {.name = "empty-deflated", .data = ""},
      {.name = "empty-stored", .data = "", .stored = true},
      {.name = "empty-deflated-without-data", .data = "", .stored = true, .methodOverride = 8},
      {.name = "Ünïcödé/名前.xml", .data = "<a/>"},
      {.name = "with-descriptor.xml", .data = xmlLikeText(5000), .flags = 0x0008},
      {.name = "stored-with-descriptor", .data = "abc", .stored = true, .flags = 0x0008},
  };
}

TEST(ZipReader, ReadsEntriesInDirectoryOrderWithNamesAsWritten) {
  const auto entries = assortedEntries();
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "zip64" : "plain");
    auto read = readAll(buildPackage(entries, zip64));
    ASSERT_TRUE(read) << read.error().text;
    ASSERT_EQ(read->size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      EXPECT_EQ((*read)[i].name, entries[i].name);
      // An override wins over the stored flag: "empty-deflated-without-data" is stored by the
      // builder, yet 8 is expected for it.
      EXPECT_EQ((*read)[i].method, entries[i].methodOverride.value_or(entries[i].stored ? 0 : 8));
      EXPECT_EQ((*read)[i].data, entries[i].data);
    }
  }
}

TEST(ZipReader, TakesZip64ValuesFromTheExtraField) {
  auto archive =
      buildPackage({{.name = "a", .data = "hello"}, {.name = "b", .data = "world!"}}, true);
  auto entries = readZipDirectory(bytes(archive));
  ASSERT_TRUE(entries) << entries.error().text;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].uncompressedSize, 6u);
  // The builder writes 0xFFFFFFFF in every 32-bit field, so these values came from zip64.
  EXPECT_EQ(get32(archive, firstCentralHeader(archive) + 20), 0xFFFFFFFFu);
  // Offset 16 of the end record is the directory's offset, so the directory itself was also found
  // through the zip64 records.
  EXPECT_EQ(get32(archive, endRecord(archive) + 16), 0xFFFFFFFFu);
}

TEST(ZipReader, BuilderZip64PackageIsValidForPythonZipfile) {
  // Guards the fixture: the zip64 archives above are real zip64, not a shape only this
  // reader accepts.
  TempDir dir;
  auto path = dir.write("zip64.zip", buildPackage(assortedEntries(), true));
  // testzip gives None when every checksum holds, so the expression is False and Python exits with
  // 0. A missing python3 fails the test as well.
  std::string command =
      "python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "sys.exit(z.testzip() is not None or len(z.namelist()) != 9)' " +
      path;
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ZipReader, ReadsEmptyArchivesAndArchivesWithAComment) {
  for (bool zip64 : {false, true}) {
    auto empty = readAll(buildPackage({}, zip64));
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_TRUE(empty->empty());
  }

  auto archive = buildPackage({{.name = "a", .data = "x"}});
  // 0xFFFF is the most the 16-bit length can state, which puts the end record 65535 + 22 = 65557
  // bytes before the end, the farthest back it can lie.
  std::string comment(0xFFFF, 'c');
  // The length must be written before the comment is appended, because endRecord counts back from
  // the archive's end.
  put16(archive, endRecord(archive) + 20, static_cast<std::uint16_t>(comment.size()));
  archive += comment;
  auto read = readAll(archive);
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].data, "x");
}

// The archive is a function, so each one is built inside the loop, under its own label.
struct FailureCase {
  const char* label;
  std::function<std::string()> archive;
  const char* text;
};

const char* kNotValid = "zip: not a valid zip file";

// Nothing is recomputed after the patch, so the other fields keep describing the archive as built.
// Both names are five bytes long, which the zip64 extra field case counts on.
std::string patched(bool zip64, const std::function<void(std::string&)>& patch) {
  auto archive = buildPackage(
      {{.name = "a.xml", .data = "<a>hello</a>"}, {.name = "b.xml", .data = "<b>world</b>"}},
      zip64);
  patch(archive);
  return archive;
}

std::string one(PackageEntry entry) { return buildPackage({std::move(entry)}); }

TEST(ZipReader, FailsCleanly) {
  // The lambdas below hold this by reference; they run before the test returns.
  const std::string text = "<a>some text, some text, some text</a>";
  const std::vector<FailureCase> cases = {
      {"empty buffer", [] { return std::string(); }, kNotValid},
      {"plain text", [] { return std::string("this is not a zip file, just text"); }, kNotValid},
      {"end record cut short", [] { return patched(false, [](std::string& a) { a.pop_back(); }); },
       kNotValid},
      {"comment length beyond the end",
       [] { return patched(false, [](std::string& a) { put16(a, endRecord(a) + 20, 5); }); },
       kNotValid},
      {"directory cut short",
       [] {
         // The end record keeps the old offset and size, so the directory it describes now reaches
         // 10 bytes too far.
         return patched(false, [](std::string& a) { a.erase(firstCentralHeader(a) + 10, 10); });
       },
       kNotValid},
      {"directory offset beyond the end",
       [] { return patched(false, [](std::string& a) { put32(a, endRecord(a) + 16, 1u << 30); }); },
       kNotValid},
      {"directory size beyond the end",
       [] {
         // Stays just below 0xFFFFFFFF, which would be the marker for a zip64 value instead of a
         // size.
         return patched(false, [](std::string& a) { put32(a, endRecord(a) + 12, 0xFFFFFFF0); });
       },
       kNotValid},
      {"more entries counted than written",
       [] {
         // Both counts, for this disk and in total, change together, so they still agree with each
         // other but not with the two headers written.
         return patched(false, [](std::string& a) {
           put16(a, endRecord(a) + 8, 3);
           put16(a, endRecord(a) + 10, 3);
         });
       },
       kNotValid},
      {"directory offset off by one",
       [] {
         // The directory now seems to begin at the "K" of "PK", so no header signature matches
         // there.
         return patched(false, [](std::string& a) {
           put32(a, endRecord(a) + 16, get32(a, endRecord(a) + 16) + 1);
         });
       },
       kNotValid},
      {"local header offset not at a local header",
       [] {
         // The first local header is at 0, so offset 1 misses its signature by one byte.
         return patched(false, [](std::string& a) { put32(a, firstCentralHeader(a) + 42, 1); });
       },
       kNotValid},
      {"local header offset beyond the end",
       [] {
         return patched(false,
                        [](std::string& a) { put32(a, firstCentralHeader(a) + 42, 0x7FFFFFF0); });
       },
       kNotValid},
      {"compressed size beyond the end",
       [] {
         return patched(false,
                        [](std::string& a) { put32(a, firstCentralHeader(a) + 20, 0x7FFFFFF0); });
       },
       kNotValid},
      {"local name length beyond the end",
       [] { return patched(false, [](std::string& a) { put16(a, 26, 0xFFFF); }); }, kNotValid},
      {"size marker without a zip64 field",
       [] {
         // The marker sends the reader to a zip64 extra field for the uncompressed size.
         return patched(false,
                        [](std::string& a) { put32(a, firstCentralHeader(a) + 24, 0xFFFFFFFF); });
       },
       kNotValid},
      {"zip64 locator pointing outside",
       [] {
         // The 20-byte locator stands right before the 22-byte end record, and its byte 8 starts
         // the zip64 record's offset. The next case sets that offset to 0, where the first local
         // header lies.
         return patched(true, [](std::string& a) { put32(a, a.size() - 22 - 20 + 8, 0x7FFFFFF0); });
       },
       kNotValid},
      {"zip64 locator pointing at no zip64 record",
       [] { return patched(true, [](std::string& a) { put32(a, a.size() - 22 - 20 + 8, 0); }); },
       kNotValid},
      {"zip64 extra field too short",
       [] {
         // 46 fixed bytes and the 5 of "a.xml" lead to the extra field, and 2 more skip its id to
         // reach its length. 16 bytes hold just the two 8-byte sizes.
         return patched(true, [](std::string& a) {
           put16(a, firstCentralHeader(a) + 46 + 5 + 2, 16);  // drops the offset
         });
       },
       kNotValid},
      {"bad CRC, deflated", [&] { return one({.name = "a", .data = text, .crcOverride = 1}); },
       "zip: checksum error"},
      {"bad CRC, stored",
       [&] { return one({.name = "a", .data = text, .stored = true, .crcOverride = 1}); },
       "zip: checksum error"},
      {"method 12", [&] { return one({.name = "a", .data = text, .methodOverride = 12}); },
       "zip: unsupported compression algorithm"},
      {"method 14", [&] { return one({.name = "a", .data = text, .methodOverride = 14}); },
       "zip: unsupported compression algorithm"},
      {"method 99",
       [&] { return one({.name = "a", .data = text, .methodOverride = 99, .flags = 1}); },
       "zip: unsupported compression algorithm"},
      {"encrypted", [&] { return one({.name = "a", .data = text, .flags = 1}); },
       "zip: unsupported encrypted entry"},
      {"declared size smaller than real, deflated",
       [&] { return one({.name = "a", .data = text, .declaredSizeOverride = text.size() - 1}); },
       kNotValid},
      {"declared size larger than real, deflated",
       [&] { return one({.name = "a", .data = text, .declaredSizeOverride = text.size() + 1}); },
       kNotValid},
      {"declared size far beyond what the data can hold",
       [&] { return one({.name = "a", .data = text, .declaredSizeOverride = 0xFFFFFFFEull}); },
       kNotValid},
      {"declared size beyond any allocation",
       [&] {
         // 1 << 62 does not fit a 32-bit field, so this case needs the zip64 form.
         return buildPackage({{.name = "a", .data = text, .declaredSizeOverride = 1ull << 62}},
                             true);
       },
       kNotValid},
      {"declared size smaller than real, stored",
       [&] {
         return one(
             {.name = "a", .data = text, .stored = true, .declaredSizeOverride = text.size() - 1});
       },
       kNotValid},
      {"declared size larger than real, stored",
       [&] {
         return one(
             {.name = "a", .data = text, .stored = true, .declaredSizeOverride = text.size() + 1});
       },
       kNotValid},
      {"corrupt deflate data",
       [] {
         // Stored puts the bytes in unchanged while the header says deflate. The low three bits of
         // 0xff read as a final block of type 3, which deflate reserves, so decoding fails at
         // once.
         return one({.name = "a", .data = "\xff\xff\xff\xff", .stored = true, .methodOverride = 8});
       },
       "zip: corrupt deflate data"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // failureText runs both the directory read and the extraction, so a case does not tell which
    // of the two refused the archive.
    EXPECT_EQ(failureText(c.archive()), c.text);
  }
}

TEST(ZipReader, FailedExtractionLeavesOutputEmpty) {
  auto archive = one({.name = "a", .data = "some text", .crcOverride = 7});
  auto entries = readZipDirectory(bytes(archive));
  // A wrong checksum does not stop the directory read; it comes to light on extraction.
  ASSERT_TRUE(entries);
  // Starting with text in it shows that a failure clears old content too, besides leaving none of
  // the unpacked data behind.
  std::string out = "previous";
  EXPECT_FALSE(extractZipEntry((*entries)[0], out));
  EXPECT_EQ(out, "");
}

}  // namespace

}  // namespace xs
