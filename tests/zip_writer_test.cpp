#include "zip/zip_writer.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>
#include <functional>

#include "support/bytes.h"
#include "support/deflate_samples.h"
#include "support/temp_dir.h"
#include "zip/zip_reader.h"

namespace xs {

namespace {

ZipWriter::Sink appendTo(std::string& out) {
  return [&out](std::span<const unsigned char> b) -> Status {
    out.append(textOf(b));
    return {};
  };
}

// Bytes that Deflate can't shrink.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

struct Input {
  std::string name;
  std::string data;
  bool preDeflated = false;  // added through addDeflated
};

std::vector<Input> assortedInputs() {
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/worksheets/sheet1.xml", xmlLikeText(3 << 20)},  // more than one output chunk
      {"empty", ""},
      {"xl/Ünïcödé.xml", "<a/>"},
      {"xl/media/image1.png", noise(70000), true},
      {"xl/sharedStrings.xml", xmlLikeText(1000), true},
  };
}

Status addAll(ZipWriter& writer, const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    Status added = in.preDeflated ? writer.addDeflated(in.name, bytes(libdeflateDeflate(in.data, 1)),
                                                       crcOf(in.data), in.data.size())
                                  : writer.addData(in.name, in.data);
    if (!added) return added;
  }
  return writer.finish();
}

std::string writeArchive(const std::vector<Input>& inputs, ZipWriter::Zip64Limits limits = {}) {
  std::string archive;
  ZipWriter writer(appendTo(archive), 6, limits);
  auto written = addAll(writer, inputs);
  EXPECT_TRUE(written) << written.error().text;
  return archive;
}

void expectReadsBack(const std::string& archive, const std::vector<Input>& inputs) {
  auto entries = readZipDirectory(bytes(archive));
  ASSERT_TRUE(entries) << entries.error().text;
  ASSERT_EQ(entries->size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].name);
    const ZipEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.name, inputs[i].name);
    EXPECT_EQ(entry.method, 8);
    std::string data;
    auto extracted = extractZipEntry(entry, data);
    ASSERT_TRUE(extracted) << extracted.error().text;
    EXPECT_EQ(data, inputs[i].data);
    if (inputs[i].preDeflated) {
      EXPECT_EQ(std::string(entry.data.begin(), entry.data.end()), libdeflateDeflate(inputs[i].data, 1));
    }
  }
}

// The fixed fields of every local and central header: version needed, flags (only bit 11,
// for non-ASCII names), method 8, DOS time and date zero, and in the local header the CRC
// and sizes themselves, as no data descriptor follows.
TEST(ZipWriter, WritesDeflateEntriesThatReadBack) {
  const auto inputs = assortedInputs();
  const std::string archive = writeArchive(inputs);
  expectReadsBack(archive, inputs);

  std::size_t central = get32(archive, archive.size() - 22 + 16);
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const std::size_t local = get32(archive, central + 42);
    const std::uint16_t flags = in.name == "xl/Ünïcödé.xml" ? 0x0800 : 0;
    ASSERT_EQ(get32(archive, central), 0x02014b50u);
    EXPECT_EQ(get16(archive, central + 6), 20);
    EXPECT_EQ(get16(archive, central + 8), flags);
    EXPECT_EQ(get16(archive, central + 10), 8);
    EXPECT_EQ(get32(archive, central + 12), 0u);
    ASSERT_EQ(get32(archive, local), 0x04034b50u);
    EXPECT_EQ(get16(archive, local + 4), 20);
    EXPECT_EQ(get16(archive, local + 6), flags);
    EXPECT_EQ(get16(archive, local + 8), 8);
    EXPECT_EQ(get32(archive, local + 10), 0u);
    EXPECT_EQ(get32(archive, local + 14), crcOf(in.data));
    EXPECT_EQ(get32(archive, local + 18), get32(archive, central + 20));
    EXPECT_EQ(get32(archive, local + 22), in.data.size());
    EXPECT_EQ(get16(archive, local + 28), 0);  // no extra field
    central += 46 + get16(archive, central + 28) + get16(archive, central + 30);
  }
  EXPECT_EQ(archive.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no zip64 record";
}

// addData compresses a text below 32 KiB with zlib, its window and hash table sized to the
// text, and a larger one with libdeflate: on both sides of that size and of each window size,
// every entry reads back, and a compressible text comes out no larger than the same
// compressor at level 6 with its full-size tables makes it, plus 1 %. An echo (noise, then
// the same noise again) compresses only through matches half its length away, which a window
// too small for the text would lose.
TEST(ZipWriter, TextsOfEverySizeAroundTheCompressorsLimitsReadBack) {
  const std::size_t sizes[] = {1, 511, 512, 513, 1000, 8192, 8193, 32767, 32768, 40000};
  std::vector<Input> inputs;
  for (std::size_t size : sizes) {
    inputs.push_back({"text-" + std::to_string(size), xmlLikeText(size)});
    inputs.push_back({"noise-" + std::to_string(size), noise(size)});
    std::string echo = noise(size / 2);
    echo += echo;
    echo.resize(size, 'x');
    inputs.push_back({"echo-" + std::to_string(size), echo});
  }
  const std::string archive = writeArchive(inputs);
  expectReadsBack(archive, inputs);
  auto entries = readZipDirectory(bytes(archive));
  ASSERT_TRUE(entries) << entries.error().text;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].name.starts_with("noise-")) continue;
    SCOPED_TRACE(inputs[i].name);
    const std::string& text = inputs[i].data;
    const std::size_t reference =
        (text.size() < (32u << 10) ? zlibDeflate(text, 6) : libdeflateDeflate(text, 6)).size();
    EXPECT_LE((*entries)[i].data.size(), reference + reference / 100 + 4);
  }
}

// With the limits lowered to 100, the writer must switch per field: a first small entry has
// no zip64 field, a large one has both sizes in its local and central zip64 fields, and one
// that starts past offset 100 has only its offset in the central zip64 field.
TEST(ZipWriter, SwitchesToZip64PerField) {
  const std::vector<Input> inputs = {{"small", "x"}, {"large", noise(1000)}, {"late", "y"}};
  const std::string archive = writeArchive(inputs, {.size = 100, .entries = 3});
  expectReadsBack(archive, inputs);

  struct Expected {
    std::uint16_t version;
    std::uint16_t localExtra;
    std::uint16_t centralExtra;
  };
  const Expected expected[] = {{20, 0, 0}, {45, 20, 20}, {45, 0, 12}};
  std::size_t central = archive.find(std::string("PK\x01\x02", 4));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].name);
    ASSERT_EQ(get32(archive, central), 0x02014b50u);
    const std::uint16_t nameSize = get16(archive, central + 28);
    EXPECT_EQ(get16(archive, central + 6), expected[i].version);
    EXPECT_EQ(get16(archive, central + 30), expected[i].centralExtra);
    const bool wideOffset = expected[i].centralExtra == 12;
    EXPECT_EQ(get32(archive, central + 42) == 0xFFFFFFFF, wideOffset);
    if (wideOffset) {
      const std::size_t extra = central + 46 + nameSize;
      EXPECT_EQ(get16(archive, extra), 1);
      EXPECT_EQ(get16(archive, extra + 2), 8);
      const std::uint64_t offset = get32(archive, extra + 4);
      EXPECT_EQ(get32(archive, offset), 0x04034b50u);
      EXPECT_EQ(get16(archive, offset + 28), expected[i].localExtra);
    }
    central += 46 + nameSize + get16(archive, central + 30);
  }
  // Three entries reach the lowered count limit: the zip64 end record and locator come
  // before the end record, whose count fields say 0xFFFF.
  const std::size_t end = archive.size() - 22;
  EXPECT_EQ(get32(archive, end - 20), 0x07064b50u);
  EXPECT_EQ(get32(archive, end - 20 - 56), 0x06064b50u);
  EXPECT_EQ(get16(archive, end + 10), 0xFFFF);
}

// Independent readers accept what the writer makes: Python's zipfile (which also checks every
// CRC and decodes the UTF-8 name) and unzip -t.
TEST(ZipWriter, OutputPassesPythonZipfileAndUnzip) {
  std::vector<Input> many;
  for (int i = 0; i < 70000; ++i) many.push_back({"d/" + std::to_string(i), std::to_string(i)});
  many.push_back({"xl/Ünïcödé.xml", "<a/>"});

  struct Case {
    const char* label;
    std::vector<Input> inputs;
    ZipWriter::Zip64Limits limits;
  };
  const Case cases[] = {
      {"plain", assortedInputs(), {}},
      {"zip64 for every field", assortedInputs(), {.size = 0, .entries = 0}},
      {"more than 65535 entries", many, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string archive = writeArchive(c.inputs, c.limits);
    expectReadsBack(archive, c.inputs);
    const std::string path = dir.write("out.zip", archive);
    // zipfile checks the CRC of the entries it reads: all of them, except for the many small
    // entries, where unzip's test of them all is quicker.
    const std::string python =
        "python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); n=z.namelist(); "
        "[z.read(x) for x in (n if len(n) < 1000 else n[-2:])]; "
        "sys.exit(len(n) != int(sys.argv[2]) or sys.argv[3] not in n)' " +
        path + " " + std::to_string(c.inputs.size()) + " 'xl/Ünïcödé.xml'";
    EXPECT_EQ(std::system(python.c_str()), 0);
    const std::string unzip = "unzip -tqq " + path + " >/dev/null";
    EXPECT_EQ(std::system(unzip.c_str()), 0);
  }
}

// How an entry's data reaches the writer.
enum class Way { kDeflated, kStream, kStreamedDeflate };

// Adds every input the given way; a produced entry's data comes in pieces of 1000 bytes.
Status addAllAs(ZipWriter& writer, const std::vector<Input>& inputs, Way way) {
  for (const Input& in : inputs) {
    const std::string deflated = libdeflateDeflate(in.data, 1);
    const auto produce = [&deflated](const ZipWriter::Sink& sink) -> Status {
      for (std::size_t at = 0; at < deflated.size(); at += 1000) {
        if (auto sent = sink(bytes(std::string_view(deflated).substr(at, 1000))); !sent) return sent;
      }
      return {};
    };
    Status added;
    switch (way) {
      case Way::kDeflated:
        added = writer.addDeflated(in.name, bytes(deflated), crcOf(in.data), in.data.size());
        break;
      case Way::kStream:
        added = writer.addDeflatedStream(in.name, crcOf(in.data), in.data.size(), deflated.size(), produce);
        break;
      case Way::kStreamedDeflate:
        added = writer.addStreamedDeflate(in.name, in.data.size(), [&](const ZipWriter::Sink& sink) -> Result<std::uint32_t> {
          if (auto produced = produce(sink); !produced) return std::unexpected(produced.error());
          return crcOf(in.data);
        });
        break;
    }
    if (!added) return added;
  }
  return writer.finish();
}

std::string writeArchiveAs(const std::vector<Input>& inputs, Way way, ZipWriter::Zip64Limits limits = {}) {
  std::string archive;
  ZipWriter writer(appendTo(archive), 6, limits);
  auto written = addAllAs(writer, inputs, way);
  EXPECT_TRUE(written) << written.error().text;
  return archive;
}

// An entry whose data a producer writes with its sizes known up front is written exactly as
// one whose data was at hand.
TEST(ZipWriter, ProducedDataWithKnownSizesIsWrittenLikeDataAtHand) {
  for (const ZipWriter::Zip64Limits limits : {ZipWriter::Zip64Limits{}, ZipWriter::Zip64Limits{.size = 100, .entries = 3}}) {
    SCOPED_TRACE(limits.size);
    const auto inputs = assortedInputs();
    const std::string produced = writeArchiveAs(inputs, Way::kStream, limits);
    EXPECT_TRUE(produced == writeArchiveAs(inputs, Way::kDeflated, limits));
    expectReadsBack(produced, inputs);
  }
}

// An entry whose compressed size is learnt at its end: bit 3 set in both headers, zeros for
// the CRC and sizes in the local header, and a data descriptor after the data with the
// signature, the CRC and both sizes, 64-bit ones when the local header has a zip64 field (of
// zeros, with both sizes 0xFFFFFFFF). The central header is as for any entry.
TEST(ZipWriter, StreamedEntriesCarryADataDescriptor) {
  const std::vector<Input> inputs = {{"small", "x"}, {"large", noise(1000)}, {"xl/Ünïcödé.xml", xmlLikeText(5000)}};
  struct Row {
    const char* label;
    ZipWriter::Zip64Limits limits;
    bool zip64[3];
  };
  const Row rows[] = {
      {"32-bit sizes", {}, {false, false, false}},
      // The bound on the compressed size (the text's size and an eighth, and 1024 bytes)
      // decides: "x" stays under 1100, the others don't.
      {"zip64 past the limit", {.size = 1100, .entries = 100}, {false, true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string archive = writeArchiveAs(inputs, Way::kStreamedDeflate, row.limits);
    expectReadsBack(archive, inputs);
    auto entries = readZipDirectory(bytes(archive));
    ASSERT_TRUE(entries);
    // The local records are walked one after the other: each follows the previous descriptor.
    const std::size_t directory = archive.find(std::string("PK\x01\x02", 4));
    std::size_t central = directory;
    std::size_t local = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(inputs[i].name);
      const Input& in = inputs[i];
      const bool zip64 = row.zip64[i];
      const std::uint16_t flags = 0x0008 | (i == 2 ? 0x0800 : 0);
      ASSERT_EQ(get32(archive, central), 0x02014b50u);
      const std::uint64_t compressedSize = (*entries)[i].data.size();
      EXPECT_EQ(get16(archive, central + 8), flags);
      EXPECT_EQ(get32(archive, central + 16), crcOf(in.data));
      const bool wideSize = in.data.size() >= row.limits.size;
      EXPECT_EQ(get32(archive, central + 24), wideSize ? 0xFFFFFFFF : in.data.size());
      ASSERT_EQ(get32(archive, local), 0x04034b50u);
      EXPECT_EQ(get16(archive, local + 4), zip64 ? 45 : 20);
      EXPECT_EQ(get16(archive, central + 6), zip64 ? 45 : 20);
      EXPECT_EQ(get16(archive, local + 6), flags);
      EXPECT_EQ(get32(archive, local + 14), 0u);
      EXPECT_EQ(get32(archive, local + 18), zip64 ? 0xFFFFFFFF : 0u);
      EXPECT_EQ(get32(archive, local + 22), zip64 ? 0xFFFFFFFF : 0u);
      const std::size_t nameSize = get16(archive, local + 26);
      ASSERT_EQ(get16(archive, local + 28), zip64 ? 20 : 0);
      if (zip64) {
        const std::size_t extra = local + 30 + nameSize;
        EXPECT_EQ(get16(archive, extra), 1);
        EXPECT_EQ(get16(archive, extra + 2), 16);
        EXPECT_EQ(archive.substr(extra + 4, 16), std::string(16, '\0'));
      }
      const std::size_t descriptor = local + 30 + nameSize + get16(archive, local + 28) + compressedSize;
      EXPECT_EQ(get32(archive, descriptor), 0x08074b50u);
      EXPECT_EQ(get32(archive, descriptor + 4), crcOf(in.data));
      if (zip64) {
        EXPECT_EQ(get32(archive, descriptor + 8), compressedSize);
        EXPECT_EQ(get32(archive, descriptor + 12), 0u);
        EXPECT_EQ(get32(archive, descriptor + 16), in.data.size());
        EXPECT_EQ(get32(archive, descriptor + 20), 0u);
      } else {
        EXPECT_EQ(get32(archive, descriptor + 8), compressedSize);
        EXPECT_EQ(get32(archive, descriptor + 12), in.data.size());
      }
      local = descriptor + (zip64 ? 24 : 16);
      central += 46 + get16(archive, central + 28) + get16(archive, central + 30);
    }
    EXPECT_EQ(local, directory);
  }
}

// A workbook whose every entry is written with a data descriptor opens in Python's zipfile,
// unzip -t, openpyxl and LibreOffice with the same cells as the original; so does one whose
// descriptors and every other record are in the zip64 form, except in LibreOffice (7.4 here),
// which refuses any archive with a zip64 end record, Python's own included.
TEST(ZipWriter, WorkbooksOfStreamedEntriesOpenEverywhere) {
  const std::string original = readFile(XS_TEST_DATA "/../../examples/sales.xlsx");
  auto entries = readZipDirectory(bytes(original));
  ASSERT_TRUE(entries);
  std::vector<Input> inputs;
  for (const ZipEntry& entry : *entries) {
    std::string data;
    ASSERT_TRUE(extractZipEntry(entry, data));
    inputs.push_back({entry.name, data});
  }
  TempDir dir;
  const std::string originalPath = dir.write("original.xlsx", original);
  const std::string plain = dir.write("plain.xlsx", writeArchiveAs(inputs, Way::kStreamedDeflate));
  const std::string wide =
      dir.write("wide.xlsx", writeArchiveAs(inputs, Way::kStreamedDeflate, {.size = 0, .entries = 0}));
  for (const std::string& path : {plain, wide}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(std::system(("python3 -c 'import zipfile,sys; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " + path).c_str()), 0);
    EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null").c_str()), 0);
  }
  // openpyxl: the same values in every sheet.
  const std::string openpyxl =
      "/usr/bin/python3 -c 'import openpyxl,sys; v=lambda p: [[list(r) for r in s.iter_rows(values_only=True)] "
      "for s in openpyxl.load_workbook(p).worksheets]; a=v(sys.argv[1]); "
      "sys.exit(not a or any(v(p) != a for p in sys.argv[2:]))' " + originalPath + " " + plain + " " + wide;
  EXPECT_EQ(std::system(openpyxl.c_str()), 0);
  // LibreOffice: the workbook converted to CSV gives the original's CSV.
  const std::string profile = "-env:UserInstallation=file://" + dir.path().string() + "/profile";
  const std::string soffice = "soffice --headless " + profile + " --convert-to csv --outdir " +
                              dir.path().string() + " " + originalPath + " " + plain + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(soffice.c_str()), 0);
  const std::string expected = readFile(dir.path() / "original.csv");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(readFile(dir.path() / "plain.csv"), expected);
}

TEST(ZipWriter, ReportsFailures) {
  {
    SCOPED_TRACE("the sink's failure, at once for a large entry and from then on");
    int calls = 0;
    ZipWriter writer(
        [&calls](std::span<const unsigned char>) -> Status {
          ++calls;
          return fail("write out.xlsx: no space left on device");
        },
        6);
    EXPECT_TRUE(writer.addData("small", "buffered"));
    auto large = writer.addDeflated("large", bytes(noise(2 << 20)), 0, 2 << 20);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().text, "write out.xlsx: no space left on device");
    auto later = writer.addData("later", "x");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text, "write out.xlsx: no space left on device");
    auto finished = writer.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text, "write out.xlsx: no space left on device");
    EXPECT_EQ(calls, 1);
  }
  {
    SCOPED_TRACE("a buffered archive's sink failure comes from finish");
    ZipWriter writer([](std::span<const unsigned char>) -> Status { return fail("disk gone"); }, 6);
    EXPECT_TRUE(writer.addData("a", "b"));
    auto finished = writer.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text, "disk gone");
  }
  {
    SCOPED_TRACE("name too long, entries after finish");
    std::string archive;
    ZipWriter writer(appendTo(archive), 6);
    auto tooLong = writer.addData(std::string(0x10000, 'n'), "x");
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().text, "zip: file name too long");
    EXPECT_TRUE(writer.addData(std::string(0xFFFF, 'n'), "x"));
    EXPECT_TRUE(writer.finish());
    auto late = writer.addData("late", "x");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "zip: the archive is already finished");
    auto entries = readZipDirectory(bytes(archive));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
  }
  {
    SCOPED_TRACE("produced data of another size than announced, or a producer's failure, ends the archive");
    const std::string deflated = libdeflateDeflate("some text", 1);
    const auto writing = [&deflated](std::size_t cut) {
      return [&deflated, cut](const ZipWriter::Sink& sink) {
        return sink(bytes(std::string_view(deflated).substr(0, deflated.size() - cut)));
      };
    };
    struct Row {
      const char* label;
      std::function<Status(ZipWriter&)> add;
      const char* text;
      bool sinkFails = false;
    };
    const Row rows[] = {
        {"fewer bytes",
         [&](ZipWriter& w) { return w.addDeflatedStream("a", crcOf("some text"), 9, deflated.size(), writing(1)); },
         "zip: an entry's data differs from its announced size"},
        {"more bytes",
         [&](ZipWriter& w) { return w.addDeflatedStream("a", crcOf("some text"), 9, deflated.size() - 1, writing(0)); },
         "zip: an entry's data differs from its announced size"},
        {"the producer's failure, with known sizes",
         [&](ZipWriter& w) {
           return w.addDeflatedStream("a", 0, 9, deflated.size(),
                                      [](const ZipWriter::Sink&) -> Status { return fail("sheet1.xml: truncated"); });
         },
         "sheet1.xml: truncated"},
        {"the producer's failure, streamed",
         [&](ZipWriter& w) {
           return w.addStreamedDeflate("a", 9, [&](const ZipWriter::Sink& sink) -> Result<std::uint32_t> {
             if (auto sent = sink(bytes(deflated)); !sent) return std::unexpected(sent.error());
             return fail("sheet1.xml: truncated");
           });
         },
         "sheet1.xml: truncated"},
        {"the sink's failure, streamed",
         [&](ZipWriter& w) {
           return w.addStreamedDeflate("a", 9, [&](const ZipWriter::Sink& sink) -> Result<std::uint32_t> {
             if (auto sent = sink(bytes(std::string(2 << 20, 'x'))); !sent) return std::unexpected(sent.error());
             return 0;
           });
         },
         "disk gone", true},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      std::string archive;
      ZipWriter::Sink sink = appendTo(archive);
      if (row.sinkFails) sink = [](std::span<const unsigned char>) -> Status { return fail("disk gone"); };
      ZipWriter writer(sink, 6);
      auto added = row.add(writer);
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().text, row.text);
      auto later = writer.addData("b", "x");
      ASSERT_FALSE(later);
      EXPECT_EQ(later.error().text, row.text);
      auto finished = writer.finish();
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error().text, row.text);
    }
  }
  {
    SCOPED_TRACE("a streamed entry outgrowing 32-bit sizes without the zip64 form");
    std::string archive;
    ZipWriter writer(appendTo(archive), 6, {.size = 2000, .entries = 100});
    auto added = writer.addStreamedDeflate("a", 10, [](const ZipWriter::Sink& sink) -> Result<std::uint32_t> {
      if (auto sent = sink(bytes(noise(3000))); !sent) return std::unexpected(sent.error());
      return 0;
    });
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text, "zip: an entry's compressed data outgrew its records");
  }
}

}  // namespace

}  // namespace xs
