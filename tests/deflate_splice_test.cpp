#include "zip/deflate_splice.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "zip/inflate_stream.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace xs {

namespace {

std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::uint32_t crc(std::string_view s) { return libdeflate_crc32(0, s.data(), s.size()); }

// Every block start of a raw Deflate stream, as the streaming inflater records them.
std::vector<DeflateBlockStart> blockStarts(std::span<const unsigned char> stream, std::string_view text) {
  ZipEntry entry;
  entry.method = 8;
  entry.crc32 = crc(text);
  entry.uncompressedSize = text.size();
  entry.data = stream;
  auto inflater = EntryInflater::open(entry, true);
  EXPECT_TRUE(inflater);
  if (!inflater) return {};
  std::vector<unsigned char> window(1 << 16);
  for (;;) {
    auto read = inflater->read(window);
    EXPECT_TRUE(read) << read.error().text;
    if (!read || *read < window.size()) break;
  }
  EXPECT_TRUE(inflater->finished());
  return inflater->takeBlocks();
}

std::string inflated(std::span<const unsigned char> stream, std::size_t size) {
  std::string out(size, '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::size_t inSize = 0;
  const auto result = libdeflate_deflate_decompress_ex(d, stream.data(), stream.size(), out.data(),
                                                       out.size(), &inSize, nullptr);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  EXPECT_EQ(inSize, stream.size()) << "the stream must end with its last byte";
  return out;
}

std::string zlibDeflate(std::string_view text, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string libdeflateDeflate(std::string_view text, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// A worksheet of about the given size, with an extension list before its end tag.
std::string sheetText(std::size_t size, bool extensionList = true) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetData>";
  for (int row = 1; text.size() < size; ++row) {
    text += "<row r=\"" + std::to_string(row) + "\">";
    for (char column = 'A'; column <= 'H'; ++column) {
      text += "<c r=\"" + std::string(1, column) + std::to_string(row) + "\"><v>" +
              std::to_string((row * 7919 + column * 31) % 10007) + "</v></c>";
    }
    text += "</row>";
  }
  text += "</sheetData>";
  if (extensionList) text += "<extLst><ext uri=\"{1}\"><x:a xmlns:x=\"urn:x\"/></ext></extLst>";
  return text + "</worksheet>";
}

// The original text's kept range: after the root start tag, up to the extension list or the
// root end tag.
struct Keep {
  std::uint64_t begin, end;
};
Keep sheetKeep(std::string_view text) {
  const std::size_t root = text.find("<worksheet");
  const std::size_t begin = text.find('>', root) + 1;
  std::size_t end = text.find("<extLst");
  if (end == std::string_view::npos) end = text.rfind("</worksheet>");
  return {begin, end};
}

const std::string kNewPrefix =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
    "mc:Ignorable=\"x14ac\">";
const std::string kNewSuffix =
    "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\" "
    "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
    "<x14:sparklineGroups><x14:sparklineGroup/></x14:sparklineGroups></ext></extLst></worksheet>";

// An original stream, its text and block starts, and the edit asked of it.
struct Case {
  std::string label;
  std::string stream;
  std::string text;
  Keep keep{};
  std::string prefix = kNewPrefix;
  std::string suffix = kNewSuffix;
  std::vector<DeflateBlockStart> blocks;
  std::string altered;  // a changed copy of the text, for inputs that must disagree with it

  std::string intended() const {
    return prefix + text.substr(keep.begin, keep.end - keep.begin) + suffix;
  }
  // The whole original text serves as both the head and the tail pieces.
  DeflateSpliceInput input() const {
    return {.stream = bytes(stream),
            .originalSize = text.size(),
            .originalCrc = crc(text),
            .blocks = blocks,
            .keepBegin = keep.begin,
            .keepEnd = keep.end,
            .headOriginal = text,
            .tailOriginalBegin = 0,
            .tailOriginal = text,
            .newPrefix = prefix,
            .newSuffix = suffix};
  }
};

Case makeCase(std::string label, std::string stream, std::string text) {
  Case c;
  c.label = std::move(label);
  c.stream = std::move(stream);
  c.text = std::move(text);
  c.keep = sheetKeep(c.text);
  c.blocks = blockStarts(bytes(c.stream), c.text);
  return c;
}

std::string written(const DeflateSplice& splice) {
  std::string out;
  const Status status = splice.writeTo([&out](std::span<const unsigned char> piece) -> Status {
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  });
  EXPECT_TRUE(status);
  return out;
}

// The splice exists, writes the number of bytes it announced, and inflates (with another
// inflater than the splice's own check) to the intended text with the announced CRC.
void expectSpliced(const Case& c, const Result<std::optional<DeflateSplice>>& plan) {
  ASSERT_TRUE(plan) << plan.error().text;
  ASSERT_TRUE(plan->has_value()) << "the splice was declined";
  const DeflateSplice& splice = **plan;
  const std::string intended = c.intended();
  const std::string stream = written(splice);
  EXPECT_EQ(stream.size(), splice.compressedSize());
  EXPECT_EQ(splice.uncompressedSize(), intended.size());
  EXPECT_EQ(splice.crc32(), crc(intended));
  EXPECT_TRUE(inflated(bytes(stream), intended.size()) == intended);
  // Most of the original stream is taken over, not recompressed.
  EXPECT_GT(splice.copiedSize(), c.stream.size() / 2);
}

std::vector<Case> inProcessCases() {
  // libdeflate's blocks reach 300 KB of text: enough of them for most of the stream to lie
  // between the edits.
  const std::string text = sheetText(3 << 20);
  std::vector<Case> cases;
  for (int level : {1, 6, 9})
    cases.push_back(makeCase("zlib level " + std::to_string(level), zlibDeflate(text, level), text));
  for (int level : {1, 6, 12}) {
    cases.push_back(
        makeCase("libdeflate level " + std::to_string(level), libdeflateDeflate(text, level), text));
  }
  // Stored blocks only: every block start is byte aligned, so the middle is copied unshifted.
  cases.push_back(makeCase("zlib level 0", zlibDeflate(text, 0), text));
  cases.push_back(makeCase("zlib Huffman only", zlibDeflate(text, 6, Z_HUFFMAN_ONLY), text));
  return cases;
}

// The worksheet entries of archives written by other producers: made by tests/data/splice/make.py
// when the tests run, and LibreOffice's checked in.
class ProducerArchives : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string command = "/usr/bin/python3 " XS_TEST_DATA "/splice/make.py " + dir_->path().string();
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static Case fromArchive(const std::string& path, const std::string& entryName) {
    archives_.push_back(readFile(path));
    const std::string& archive = archives_.back();
    auto entries = readZipDirectory(bytes(archive));
    EXPECT_TRUE(entries) << path;
    if (entries) {
      for (const ZipEntry& entry : *entries) {
        if (entry.name != entryName) continue;
        EXPECT_EQ(entry.method, 8);
        std::string text;
        EXPECT_TRUE(extractZipEntry(entry, text));
        return makeCase(path.substr(path.rfind('/') + 1),
                        std::string(entry.data.begin(), entry.data.end()), std::move(text));
      }
    }
    ADD_FAILURE() << "no " << entryName << " in " << path;
    return {};
  }

  static std::vector<Case> producerCases() {
    const std::string made = dir_->path().string() + "/";
    std::vector<Case> cases;
    for (const char* name : {"zipfile-1.zip", "zipfile-6.zip", "zipfile-9.zip", "infozip-1.zip",
                             "infozip-9.zip"})
      cases.push_back(fromArchive(made + name, "sheet1.xml"));
    for (const char* name : {"openpyxl.xlsx", "xlsxwriter.xlsx"})
      cases.push_back(fromArchive(made + name, "xl/worksheets/sheet1.xml"));
    cases.push_back(fromArchive(XS_TEST_DATA "/splice/libreoffice.xlsx", "xl/worksheets/sheet1.xml"));
    return cases;
  }

  static TempDir* dir_;
  static std::vector<std::string> archives_;
};
TempDir* ProducerArchives::dir_ = nullptr;
std::vector<std::string> ProducerArchives::archives_;

// Every producer's stream splices to the intended text; Python's zipfile and unzip -t accept
// the spliced streams as entries of an archive and zipfile reads back the intended texts.
TEST_F(ProducerArchives, SplicesTheStreamsOfEveryProducer) {
  std::vector<Case> cases = inProcessCases();
  for (Case& c : producerCases()) cases.push_back(std::move(c));

  TempDir out;
  std::string archive;
  ZipWriter writer(
      [&archive](std::span<const unsigned char> b) -> Status {
        archive.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
      },
      6);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    ASSERT_GT(c.blocks.size(), 3u);
    const auto plan = planDeflateSplice(c.input());
    expectSpliced(c, plan);
    if (!plan || !plan->has_value()) continue;
    const DeflateSplice& splice = **plan;
    const std::string name = "sheet" + std::to_string(i) + ".xml";
    out.write(name, c.intended());
    EXPECT_TRUE(writer.addDeflatedStream(name, splice.crc32(), splice.uncompressedSize(),
                                         splice.compressedSize(),
                                         [&splice](const ZipWriter::Sink& sink) { return splice.writeTo(sink); }));
  }
  ASSERT_TRUE(writer.finish());
  const std::string path = out.write("spliced.zip", archive);
  const std::string python =
      "python3 -c 'import zipfile,sys,os; z=zipfile.ZipFile(sys.argv[1]); "
      "bad=[n for n in z.namelist() if z.read(n) != open(os.path.join(sys.argv[2], n), \"rb\").read()]; "
      "print(bad) if bad else None; sys.exit(len(z.namelist()) != int(sys.argv[3]) or bool(bad))' " +
      path + " " + out.path().string() + " " + std::to_string(cases.size());
  EXPECT_EQ(std::system(python.c_str()), 0);
  EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null").c_str()), 0);
}

// LibreOffice ends a stored block every 128 KiB of output; such a block in the middle can't be
// moved to another bit position, so the splice starts its middle at a byte-aligned block.
TEST_F(ProducerArchives, LibreOfficeStoredBlocksAreCopiedInPlace) {
  const Case c = fromArchive(XS_TEST_DATA "/splice/libreoffice.xlsx", "xl/worksheets/sheet1.xml");
  int storedInMiddle = 0, unalignedInMiddle = 0;
  for (const DeflateBlockStart& b : c.blocks) {
    if (b.outputOffset < c.keep.begin + 32768 || b.outputOffset > c.keep.end) continue;
    storedInMiddle += b.stored;
    unalignedInMiddle += b.bitOffset % 8 != 0;
  }
  ASSERT_GT(storedInMiddle, 0) << "the fixture must hold stored blocks between the edits";
  ASSERT_GT(unalignedInMiddle, 0) << "and blocks starting off a byte boundary";
  expectSpliced(c, planDeflateSplice(c.input()));

  // The block list's stored marks must agree with the stream's own block headers.
  Case lying = c;
  for (DeflateBlockStart& b : lying.blocks) b.stored = false;
  const auto plan = planDeflateSplice(lying.input());
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->has_value());
}

// Where the kept range ends: just before the root end tag (no extension list), far into the
// text, or so close to the start that no block lies between the two edits.
TEST(DeflateSplice, KeptRangesAndEditsOfAnySize) {
  const std::string withList = sheetText(600 << 10);
  const std::string withoutList = sheetText(600 << 10, false);
  struct Row {
    const char* label;
    const std::string* text;
    std::function<void(Case&)> edit;
    bool spliced;
  };
  const Row rows[] = {
      {"extension list replaced", &withList, [](Case&) {}, true},
      {"no extension list: one added before the root end tag", &withoutList, [](Case&) {}, true},
      {"kept range ends at the very end", &withList,
       [](Case& c) {
         c.keep.end = c.text.size();
         c.suffix.clear();
       },
       true},
      {"kept range from the very start", &withList,
       [](Case& c) {
         c.keep.begin = 0;
         c.prefix.clear();
       },
       true},
      {"a large new prefix and suffix", &withList,
       [](Case& c) {
         c.prefix += std::string(100000, ' ');
         c.suffix = std::string(200000, '\n') + c.suffix;
       },
       true},
      {"kept range ends 40 KiB after its start", &withList,
       [](Case& c) { c.keep.end = c.keep.begin + 40960; }, false},
      {"kept range ends at its start", &withList, [](Case& c) { c.keep.end = c.keep.begin; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Case c = makeCase(row.label, zlibDeflate(*row.text, 6), *row.text);
    row.edit(c);
    const auto plan = planDeflateSplice(c.input());
    if (row.spliced) {
      expectSpliced(c, plan);
    } else {
      ASSERT_TRUE(plan);
      EXPECT_FALSE(plan->has_value());
    }
  }
}

// Whatever makes the splice impossible or uncertain declines it, so the caller recompresses.
TEST(DeflateSplice, DeclinesWhatItCannotVouchFor) {
  const std::string text = sheetText(600 << 10);
  const Case good = makeCase("good", zlibDeflate(text, 6), text);
  ASSERT_TRUE(planDeflateSplice(good.input()).value().has_value());
  // The middle block starts, far from both edits.
  const std::uint64_t middleBit = good.blocks[good.blocks.size() / 2].bitOffset;

  // Each row spoils a copy of the good case and returns the planner's input.
  struct Row {
    const char* label;
    std::function<DeflateSpliceInput(Case&)> spoil;
  };
  const std::string smallText = sheetText(20000);
  const auto laterBlocks = [](Case& c, auto change) {
    for (std::size_t i = 1; i < c.blocks.size(); ++i) change(c.blocks[i]);
  };
  const Row rows[] = {
      {"a one-block stream",
       [&](Case& c) {
         c = makeCase("", zlibDeflate(smallText, 6), smallText);
         EXPECT_EQ(c.blocks.size(), 1u);
         return c.input();
       }},
      {"a stored entry's bytes given as its stream",
       [](Case& c) {
         c.stream = c.text;
         return c.input();
       }},
      {"no block list",
       [](Case& c) {
         c.blocks.clear();
         return c.input();
       }},
      {"a block list not starting at the stream's start",
       [](Case& c) {
         c.blocks.erase(c.blocks.begin());
         return c.input();
       }},
      {"a block list out of order",
       [](Case& c) {
         std::swap(c.blocks[2], c.blocks[3]);
         return c.input();
       }},
      {"block starts one bit late",
       [&](Case& c) {
         laterBlocks(c, [](DeflateBlockStart& b) { b.bitOffset += 1; });
         return c.input();
       }},
      {"output offsets one byte high",
       [&](Case& c) {
         laterBlocks(c, [](DeflateBlockStart& b) { b.outputOffset += 1; });
         return c.input();
       }},
      {"a block start past the stream",
       [](Case& c) {
         c.blocks.back().bitOffset = c.stream.size() * 8;
         return c.input();
       }},
      {"a bit flipped inside a middle block",
       [&](Case& c) {
         c.stream[middleBit / 8 + 100] ^= 0x10;
         return c.input();
       }},
      {"the last byte of a middle block flipped",
       [](Case& c) {
         c.stream[c.blocks[c.blocks.size() / 2 + 1].bitOffset / 8 - 1] ^= 0x01;
         return c.input();
       }},
      {"a wrong original CRC",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.originalCrc ^= 1;
         return in;
       }},
      {"a wrong original size",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.originalSize += 1;
         return in;
       }},
      {"a head piece that doesn't reach the middle",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.headOriginal = std::string_view(c.text).substr(0, c.keep.begin + 32768);
         return in;
       }},
      {"a tail piece starting inside the tail's dictionary",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.tailOriginalBegin = c.keep.end - 100;
         in.tailOriginal = std::string_view(c.text).substr(in.tailOriginalBegin);
         return in;
       }},
      {"a tail piece not reaching the end",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.tailOriginal = std::string_view(c.text).substr(0, c.text.size() - 1);
         return in;
       }},
      {"a kept range past the end",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.keepEnd = c.text.size() + 1;
         return in;
       }},
      {"a kept range ending before it begins",
       [](Case& c) {
         DeflateSpliceInput in = c.input();
         in.keepEnd = c.keep.begin - 1;
         return in;
       }},
      {"head text that differs from the original in the kept range",
       [](Case& c) {
         c.altered = c.text;
         c.altered[c.keep.begin + 100] ^= 1;
         DeflateSpliceInput in = c.input();
         in.headOriginal = c.altered;
         return in;
       }},
      {"tail text that differs from the original after the kept range",
       [](Case& c) {
         c.altered = c.text;
         c.altered[c.keep.end + 5] ^= 1;
         DeflateSpliceInput in = c.input();
         in.tailOriginal = c.altered;
         return in;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Case c = good;
    const DeflateSpliceInput in = row.spoil(c);
    const auto plan = planDeflateSplice(in);
    ASSERT_TRUE(plan) << plan.error().text;
    EXPECT_FALSE(plan->has_value());
  }
}

// The sink's failure ends the writing and is passed on as it is.
TEST(DeflateSplice, WriteToPassesOnTheSinkFailure) {
  const std::string text = sheetText(600 << 10);
  const Case c = makeCase("zlib", zlibDeflate(text, 6), text);
  const auto plan = planDeflateSplice(c.input());
  ASSERT_TRUE(plan && plan->has_value());
  for (int failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    int calls = 0;
    const Status status = (*plan)->writeTo([&](std::span<const unsigned char>) -> Status {
      if (++calls == failAt) return fail("write out.xlsx: no space left on device");
      return {};
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, "write out.xlsx: no space left on device");
    EXPECT_EQ(calls, failAt);
  }
}

}  // namespace

}  // namespace xs
