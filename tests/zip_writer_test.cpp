#include "zip/zip_writer.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>

#include "support/bytes.h"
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

std::string xmlLikeText(std::size_t size) {
  std::string text;
  for (std::size_t row = 1; text.size() < size; ++row) {
    text += "<row r=\"" + std::to_string(row) + "\"><c r=\"B" + std::to_string(row) + "\"><v>" +
            std::to_string(row * 7919 % 10007) + "</v></c></row>";
  }
  text.resize(size);
  return text;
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

std::string deflate(std::string_view data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::uint32_t crc(std::string_view data) { return libdeflate_crc32(0, data.data(), data.size()); }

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
    Status added = in.preDeflated ? writer.addDeflated(in.name, bytes(deflate(in.data)),
                                                       crc(in.data), in.data.size())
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
      EXPECT_EQ(std::string(entry.data.begin(), entry.data.end()), deflate(inputs[i].data));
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
    EXPECT_EQ(get32(archive, local + 14), crc(in.data));
    EXPECT_EQ(get32(archive, local + 18), get32(archive, central + 20));
    EXPECT_EQ(get32(archive, local + 22), in.data.size());
    EXPECT_EQ(get16(archive, local + 28), 0);  // no extra field
    central += 46 + get16(archive, central + 28) + get16(archive, central + 30);
  }
  EXPECT_EQ(archive.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no zip64 record";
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
}

}  // namespace

}  // namespace xs
