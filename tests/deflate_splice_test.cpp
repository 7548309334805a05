#include "zip/deflate_splice.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/deflate_samples.h"
#include "support/temp_dir.h"
#include "zip/inflate_stream.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace xs {

namespace {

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
struct SpliceCase {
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
  // The suffix as the input gives it: in three pieces (the last two empty where it is short), as
  // a writer hands over an extension list where it is held.
  mutable std::array<std::string_view, 3> suffixPieces;

  // The whole original text serves as both the head and the tail pieces. checked: the block
  // list vouches for the stream (it came from a checked inflate of it), so only the junctions
  // around the copied middle are decoded again.
  DeflateSpliceInput input(bool checked = false) const {
    const std::string_view whole = suffix;
    const std::size_t third = whole.size() / 3;
    suffixPieces = {whole.substr(0, third), whole.substr(third, third), whole.substr(2 * third)};
    return {.stream = bytes(stream),
            .originalSize = text.size(),
            .originalCrc = crcOf(text),
            .blocks = blocks,
            .keepBegin = keep.begin,
            .keepEnd = keep.end,
            .headOriginal = text,
            .tailOriginalBegin = 0,
            .tailOriginal = text,
            .newPrefix = prefix,
            .newSuffix = suffixPieces,
            .blocksChecked = checked};
  }
};

// Both ways of verifying a splice: inflating all of it, and decoding the junctions only.
constexpr bool kModes[] = {false, true};
const char* modeName(bool checked) { return checked ? "junctions checked" : "whole stream inflated"; }

SpliceCase makeCase(std::string label, std::string stream, std::string text) {
  SpliceCase c;
  c.label = std::move(label);
  c.stream = std::move(stream);
  c.text = std::move(text);
  c.keep = sheetKeep(c.text);
  c.blocks = blockStartsOf(bytes(c.stream), c.text);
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

// Whether a block starts within the kept range, 32 KiB or more from each edit, on either side
// of more than half of the compressed stream.
bool offersMostOfItsStream(const SpliceCase& c) {
  std::optional<std::uint64_t> first, last;  // bit offsets
  for (const DeflateBlockStart& b : c.blocks) {
    if (b.outputOffset < c.keep.begin + kDeflateWindow || b.outputOffset + kDeflateWindow > c.keep.end) continue;
    if (!first) first = b.bitOffset;
    last = b.bitOffset;
  }
  return first && (*last - *first) / 8 > c.stream.size() / 2;
}

// The splice exists, writes the number of bytes it announced, and inflates (with another
// inflater than the splice's own check) to the intended text with the announced CRC.
void expectSpliced(const SpliceCase& c, const Result<std::optional<DeflateSplice>>& plan) {
  ASSERT_TRUE(plan) << plan.error().text;
  ASSERT_TRUE(plan->has_value()) << "the splice was declined";
  const DeflateSplice& splice = **plan;
  const std::string intended = c.intended();
  const std::string stream = written(splice);
  EXPECT_EQ(stream.size(), splice.compressedSize());
  EXPECT_EQ(splice.uncompressedSize(), intended.size());
  EXPECT_EQ(splice.crc32(), crcOf(intended));
  EXPECT_TRUE(libdeflateInflate(bytes(stream), intended.size()) == intended);
  // Most of the original stream is taken over, not recompressed, where its blocks allow it:
  // how a compressor cuts its blocks is its own choice, so the test asks it only of streams
  // whose block starts leave most of the stream between the edits.
  if (offersMostOfItsStream(c)) {
    EXPECT_GT(splice.copiedSize(), c.stream.size() / 2);
  }
}

std::vector<SpliceCase> inProcessCases() {
  // libdeflate's blocks reach 300 KB of text: enough of them for most of the stream to lie
  // between the edits.
  const std::string text = sheetText(3 << 20);
  std::vector<SpliceCase> cases;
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
    // Checked by each test: a failure here would only mark the tests skipped.
    made_ = std::system(command.c_str()) == 0;
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static SpliceCase fromArchive(const std::string& path, const std::string& entryName) {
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

  static std::vector<SpliceCase> producerCases() {
    const std::string made = dir_->path().string() + "/";
    std::vector<SpliceCase> cases;
    for (const char* name : {"zipfile-1.zip", "zipfile-6.zip", "zipfile-9.zip", "infozip-1.zip",
                             "infozip-9.zip"})
      cases.push_back(fromArchive(made + name, "sheet1.xml"));
    for (const char* name : {"openpyxl.xlsx", "xlsxwriter.xlsx"})
      cases.push_back(fromArchive(made + name, "xl/worksheets/sheet1.xml"));
    cases.push_back(fromArchive(XS_TEST_DATA "/splice/libreoffice.xlsx", "xl/worksheets/sheet1.xml"));
    return cases;
  }

  static TempDir* dir_;
  static bool made_;
  static std::vector<std::string> archives_;
};
TempDir* ProducerArchives::dir_ = nullptr;
bool ProducerArchives::made_ = false;
std::vector<std::string> ProducerArchives::archives_;

// Every producer's stream splices to the intended text, whichever way it is verified; Python's
// zipfile and unzip -t accept the spliced streams as entries of an archive and zipfile reads
// back the intended texts.
TEST_F(ProducerArchives, SplicesTheStreamsOfEveryProducer) {
  ASSERT_TRUE(made_) << "making the archives needs python3-openpyxl, python3-xlsxwriter and zip, "
                        "which scripts/install-deps.sh installs";
  std::vector<SpliceCase> cases = inProcessCases();
  for (SpliceCase& c : producerCases()) cases.push_back(std::move(c));

  TempDir out;
  std::string archive;
  ZipWriter writer(
      [&archive](std::span<const unsigned char> b) -> Status {
        archive.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
      },
      6);
  std::size_t entries = 0;
  std::vector<std::string> junctionChecked;
  // The test means something only if some streams have their blocks between the edits.
  EXPECT_GT(std::count_if(cases.begin(), cases.end(), offersMostOfItsStream), 3);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SpliceCase& c = cases[i];
    for (bool checked : kModes) {
      SCOPED_TRACE(c.label + ", " + modeName(checked));
      const auto plan = planDeflateSplice(c.input(checked));
      expectSpliced(c, plan);
      if (!plan || !plan->has_value()) continue;
      const DeflateSplice& splice = **plan;
      if (!checked) {
        EXPECT_FALSE(splice.undecodedBits()) << "nothing is taken on trust";
      }
      if (checked && splice.undecodedBits()) junctionChecked.push_back(c.label);
      const std::string name = "sheet" + std::to_string(i) + (checked ? "-checked" : "") + ".xml";
      out.write(name, c.intended());
      ++entries;
      EXPECT_TRUE(writer.addDeflatedStream(name, splice.crc32(), splice.uncompressedSize(),
                                           splice.compressedSize(),
                                           [&splice](const ZipWriter::Sink& sink) { return splice.writeTo(sink); }));
    }
  }
  // Where the stream has byte-aligned block starts near the ends of the kept range (stored
  // blocks; LibreOffice's), the junction check is what ran.
  for (const char* label : {"zlib level 0", "libreoffice.xlsx"}) {
    EXPECT_NE(std::find(junctionChecked.begin(), junctionChecked.end(), label), junctionChecked.end()) << label;
  }
  ASSERT_TRUE(writer.finish());
  const std::string path = out.write("spliced.zip", archive);
  const std::string python =
      "python3 -c 'import zipfile,sys,os; z=zipfile.ZipFile(sys.argv[1]); "
      "bad=[n for n in z.namelist() if z.read(n) != open(os.path.join(sys.argv[2], n), \"rb\").read()]; "
      "print(bad) if bad else None; sys.exit(len(z.namelist()) != int(sys.argv[3]) or bool(bad))' " +
      path + " " + out.path().string() + " " + std::to_string(entries);
  EXPECT_EQ(std::system(python.c_str()), 0);
  EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null").c_str()), 0);
}

// LibreOffice ends a stored block every 128 KiB of output; such a block in the middle can't be
// moved to another bit position, so the splice starts its middle at a byte-aligned block.
TEST_F(ProducerArchives, LibreOfficeStoredBlocksAreCopiedInPlace) {
  const SpliceCase c = fromArchive(XS_TEST_DATA "/splice/libreoffice.xlsx", "xl/worksheets/sheet1.xml");
  int storedInMiddle = 0, unalignedInMiddle = 0;
  for (const DeflateBlockStart& b : c.blocks) {
    if (b.outputOffset < c.keep.begin + kDeflateWindow || b.outputOffset > c.keep.end) continue;
    storedInMiddle += b.stored;
    unalignedInMiddle += b.bitOffset % 8 != 0;
  }
  ASSERT_GT(storedInMiddle, 0) << "the fixture must hold stored blocks between the edits";
  ASSERT_GT(unalignedInMiddle, 0) << "and blocks starting off a byte boundary";
  for (bool checked : kModes) {
    SCOPED_TRACE(modeName(checked));
    expectSpliced(c, planDeflateSplice(c.input(checked)));

    // The block list's stored marks must agree with the stream's own block headers.
    SpliceCase lying = c;
    for (DeflateBlockStart& b : lying.blocks) b.stored = false;
    const auto plan = planDeflateSplice(lying.input(checked));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->has_value());
  }
}

// Compressed stretches cut into many small blocks (starting off a byte boundary), with a
// short stored block between them: a thinned block list leaves most stored blocks out, and
// the flag on the start before each one is all that pins the middle's shift to zero.
// A block's header read at any bit: the final flag, then the type's two bits, least
// significant first; bits past the stream read as 1, so no header there is a stored block's.
TEST(DeflateSplice, ReadsABlockHeaderAtAnyBit) {
  using Type = DeflateBlockHeader::Type;
  // Bits 0 to 15, least significant first: 0010 1101 1100 0000.
  const unsigned char stream[] = {0b1011'0100, 0b0000'0011};
  struct Case {
    std::uint64_t bit;
    bool final;
    Type type;
  } cases[] = {
      {0, false, Type::kDynamic},   // 0, then 0 and 1
      {1, false, Type::kFixed},     // 0, then 1 and 0
      {4, true, Type::kFixed},      // 1, then 1 and 0
      {7, true, Type::kReserved},   // 1, then the next byte's 1 and 1
      {9, true, Type::kStored},     // 1, then 0 and 0
      {10, false, Type::kStored},   // 0, then 0 and 0
      {14, false, Type::kDynamic},  // 0, then 0 and a bit past the end
      {15, false, Type::kReserved}, // 0, then two bits past the end
      {16, true, Type::kReserved},  // all past the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bit);
    const DeflateBlockHeader header = deflateBlockHeaderAt(stream, c.bit);
    EXPECT_EQ(header.final, c.final);
    EXPECT_EQ(header.type, c.type);
  }
}

TEST(DeflateSplice, StoredBlocksLeftOutOfAThinnedListStillPinTheShift) {
  const std::string text = sheetText(1500 << 10);
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 1, Z_DEFAULT_STRATEGY), Z_OK);
  std::string stream(deflateBound(&z, text.size()) + (1 << 16), '\0');
  z.next_out = reinterpret_cast<Bytef*>(stream.data());
  z.avail_out = static_cast<uInt>(stream.size());
  for (std::size_t at = 0; at < text.size();) {
    const bool storedStretch = (at / 1000) % 50 == 49;
    const std::size_t size = std::min<std::size_t>(text.size() - at, storedStretch ? 3000 : 47000);
    ASSERT_EQ(deflateParams(&z, storedStretch ? 0 : 6, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(size);
    at += size;
    ASSERT_NE(deflate(&z, at == text.size() ? Z_FINISH : Z_NO_FLUSH), Z_STREAM_ERROR);
    ASSERT_EQ(z.avail_in, 0u);
  }
  stream.resize(z.total_out);
  deflateEnd(&z);

  SpliceCase c = makeCase("thinned", stream, text);
  c.blocks = blockStartsOf(bytes(c.stream), c.text, 40 << 10);
  // The fixture must have what the test is about: between the edits, unaligned listed
  // starts, and stored blocks that only a flag tells of.
  int unlistedStored = 0, unaligned = 0;
  for (std::size_t i = 0; i + 1 < c.blocks.size(); ++i) {
    const DeflateBlockStart& b = c.blocks[i];
    if (b.outputOffset < c.keep.begin + kDeflateWindow || c.blocks[i + 1].outputOffset > c.keep.end) continue;
    unlistedStored += b.storedAfter;
    unaligned += b.bitOffset % 8 != 0 && !b.stored;
  }
  ASSERT_GT(unlistedStored, 2);
  ASSERT_GT(unaligned, 2);
  for (bool checked : kModes) {
    SCOPED_TRACE(modeName(checked));
    expectSpliced(c, planDeflateSplice(c.input(checked)));
  }
}

// Where the kept range ends: just before the root end tag (no extension list), far into the
// text, or so close to the start that no block lies between the two edits.
TEST(DeflateSplice, KeptRangesAndEditsOfAnySize) {
  const std::string withList = sheetText(600 << 10);
  const std::string withoutList = sheetText(600 << 10, false);
  struct Row {
    const char* label;
    const std::string* text;
    std::function<void(SpliceCase&)> edit;
    bool spliced;
  };
  const Row rows[] = {
      {"extension list replaced", &withList, [](SpliceCase&) {}, true},
      {"no extension list: one added before the root end tag", &withoutList, [](SpliceCase&) {}, true},
      {"kept range ends at the very end", &withList,
       [](SpliceCase& c) {
         c.keep.end = c.text.size();
         c.suffix.clear();
       },
       true},
      {"kept range from the very start", &withList,
       [](SpliceCase& c) {
         c.keep.begin = 0;
         c.prefix.clear();
       },
       true},
      {"a large new prefix and suffix", &withList,
       [](SpliceCase& c) {
         c.prefix += std::string(100000, ' ');
         c.suffix = std::string(200000, '\n') + c.suffix;
       },
       true},
      {"kept range ends 40 KiB after its start", &withList,
       [](SpliceCase& c) { c.keep.end = c.keep.begin + 40960; }, false},
      {"kept range ends at its start", &withList, [](SpliceCase& c) { c.keep.end = c.keep.begin; }, false},
  };
  for (const Row& row : rows) {
    SpliceCase c = makeCase(row.label, zlibDeflate(*row.text, 6), *row.text);
    row.edit(c);
    for (bool checked : kModes) {
      SCOPED_TRACE(std::string(row.label) + ", " + modeName(checked));
      const auto plan = planDeflateSplice(c.input(checked));
      if (row.spliced) {
        expectSpliced(c, plan);
      } else {
        ASSERT_TRUE(plan);
        EXPECT_FALSE(plan->has_value());
      }
    }
  }
}

// Whatever makes the splice impossible or uncertain declines it, so the caller recompresses,
// whichever way it is verified.
TEST(DeflateSplice, DeclinesWhatItCannotVouchFor) {
  const std::string text = sheetText(600 << 10);
  const SpliceCase good = makeCase("good", zlibDeflate(text, 6), text);
  for (bool checked : kModes) ASSERT_TRUE(planDeflateSplice(good.input(checked)).value().has_value());
  // The middle block starts, far from both edits.
  const std::uint64_t middleBit = good.blocks[good.blocks.size() / 2].bitOffset;

  // Each row spoils a copy of the good case and returns the planner's input.
  // Rows marked whole-only change the stream after its block starts were recorded: a block
  // list that claims to come from a checked inflate of it would be false, and the middle's
  // interior is exactly what the junction check takes from that inflate.
  struct Row {
    const char* label;
    std::function<DeflateSpliceInput(SpliceCase&)> spoil;
    bool wholeOnly = false;
  };
  const std::string smallText = sheetText(20000);
  const auto laterBlocks = [](SpliceCase& c, auto change) {
    for (std::size_t i = 1; i < c.blocks.size(); ++i) change(c.blocks[i]);
  };
  const Row rows[] = {
      {"a one-block stream",
       [&](SpliceCase& c) {
         c = makeCase("", zlibDeflate(smallText, 6), smallText);
         EXPECT_EQ(c.blocks.size(), 1u);
         return c.input();
       }},
      {"a stored entry's bytes given as its stream",
       [](SpliceCase& c) {
         c.stream = c.text;
         return c.input();
       }},
      {"no block list",
       [](SpliceCase& c) {
         c.blocks.clear();
         return c.input();
       }},
      {"a block list not starting at the stream's start",
       [](SpliceCase& c) {
         c.blocks.erase(c.blocks.begin());
         return c.input();
       }},
      {"a block list out of order",
       [](SpliceCase& c) {
         std::swap(c.blocks[2], c.blocks[3]);
         return c.input();
       }},
      {"block starts one bit late",
       [&](SpliceCase& c) {
         laterBlocks(c, [](DeflateBlockStart& b) { b.bitOffset += 1; });
         return c.input();
       }},
      {"output offsets one byte high",
       [&](SpliceCase& c) {
         laterBlocks(c, [](DeflateBlockStart& b) { b.outputOffset += 1; });
         return c.input();
       }},
      {"a block start past the stream",
       [](SpliceCase& c) {
         c.blocks.back().bitOffset = c.stream.size() * 8;
         return c.input();
       }},
      {"a bit flipped inside a middle block",
       [&](SpliceCase& c) {
         c.stream[middleBit / 8 + 100] ^= 0x10;
         return c.input();
       },
       true},
      {"the last byte of a middle block flipped",
       [](SpliceCase& c) {
         c.stream[c.blocks[c.blocks.size() / 2 + 1].bitOffset / 8 - 1] ^= 0x01;
         return c.input();
       },
       true},
      {"a wrong original CRC",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.originalCrc ^= 1;
         return in;
       }},
      {"a wrong original size",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.originalSize += 1;
         return in;
       }},
      {"a head piece that doesn't reach the middle",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.headOriginal = std::string_view(c.text).substr(0, c.keep.begin + kDeflateWindow);
         return in;
       }},
      {"a tail piece starting inside the tail's dictionary",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.tailOriginalBegin = c.keep.end - 100;
         in.tailOriginal = std::string_view(c.text).substr(in.tailOriginalBegin);
         return in;
       }},
      {"a tail piece not reaching the end",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.tailOriginal = std::string_view(c.text).substr(0, c.text.size() - 1);
         return in;
       }},
      {"a kept range past the end",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.keepEnd = c.text.size() + 1;
         return in;
       }},
      {"a kept range ending before it begins",
       [](SpliceCase& c) {
         DeflateSpliceInput in = c.input();
         in.keepEnd = c.keep.begin - 1;
         return in;
       }},
      {"head text that differs from the original in the kept range",
       [](SpliceCase& c) {
         c.altered = c.text;
         c.altered[c.keep.begin + 100] ^= 1;
         DeflateSpliceInput in = c.input();
         in.headOriginal = c.altered;
         return in;
       }},
      {"tail text that differs from the original after the kept range",
       [](SpliceCase& c) {
         c.altered = c.text;
         c.altered[c.keep.end + 5] ^= 1;
         DeflateSpliceInput in = c.input();
         in.tailOriginal = c.altered;
         return in;
       }},
  };
  for (const Row& row : rows) {
    for (bool checked : kModes) {
      if (checked && row.wholeOnly) continue;
      SCOPED_TRACE(std::string(row.label) + ", " + modeName(checked));
      SpliceCase c = good;
      DeflateSpliceInput in = row.spoil(c);
      in.blocksChecked = checked;
      const auto plan = planDeflateSplice(in);
      ASSERT_TRUE(plan) << plan.error().text;
      EXPECT_FALSE(plan->has_value());
    }
  }
}

// A zlib stream of the text whose blocks end where asked: Z_SYNC_FLUSH ends a block and starts
// the next on a byte boundary, Z_BLOCK ends one without aligning the next. zlib ends blocks of
// its own as well where its symbol buffer fills.
struct Cut {
  std::size_t at;
  int flush;
};
std::string zlibDeflateCut(std::string_view text, const std::vector<Cut>& cuts) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()) + 64 * cuts.size(), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i].at : text.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + from));
    z.avail_in = static_cast<uInt>(to - from);
    const int flush = i < cuts.size() ? cuts[i].flush : Z_FINISH;
    EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    from = to;
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The index of the block starting at the given bit.
std::size_t blockAt(const std::vector<DeflateBlockStart>& blocks, std::uint64_t bit) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].bitOffset == bit) return i;
  ADD_FAILURE() << "no block starts at bit " << bit;
  return 0;
}

// The junction check runs wherever a byte-aligned block start follows the changed start within
// the held head text (and not far past the first possible P), and a middle block start 32 KiB
// of text or more before Q follows it, with the tail text reaching 32 KiB before that start;
// elsewhere the whole stream is inflated. Either way the splice gives the intended text.
TEST(DeflateSplice, JunctionsWhereverTheMiddleAllows) {
  // Small enough for zlib to end no block of its own between the cuts.
  const std::string text = sheetText(150 << 10);
  const Keep keep = sheetKeep(text);
  const std::size_t p = keep.begin + 34000, q = keep.end - 2000;
  const std::size_t m1 = p + 30000, m2 = p + 60000;
  ASSERT_LT(m2 + 20000, q);
  // A cut past m1 after which zlib's next block happens to start on a byte boundary, with
  // the one at P off it: an aligned start far from P without a stored block.
  std::size_t alignedCut = 0;
  for (std::size_t at = m1; at < m1 + 1000 && alignedCut == 0; ++at) {
    const std::string stream = zlibDeflateCut(text, {{p, Z_BLOCK}, {at, Z_BLOCK}, {m2, Z_BLOCK}, {q, Z_BLOCK}});
    bool pAligned = true, atAligned = false;
    for (const DeflateBlockStart& b : blockStartsOf(bytes(stream), text)) {
      if (b.outputOffset == p) pAligned = b.bitOffset % 8 == 0;
      if (b.outputOffset == at) atAligned = b.bitOffset % 8 == 0;
    }
    if (atAligned && !pAligned) alignedCut = at;
  }
  ASSERT_NE(alignedCut, 0u);
  struct Row {
    const char* label;
    std::vector<Cut> cuts;
    std::function<void(SpliceCase&, DeflateSpliceInput&)> edit;
    // Whether the junctions are checked, whether the middle has an interior left undecoded,
    // and whether it is copied from a block start off a byte boundary (its bits shifted).
    bool junctions, interior;
    // Where the tail's check starts, where the row says.
    std::size_t tailCheckFrom = 0;
    bool shifted = false;
  };
  const auto none = [](SpliceCase&, DeflateSpliceInput&) {};
  const Row rows[] = {
      {"last middle block starting off a byte boundary",
       {{p, Z_SYNC_FLUSH}, {m1, Z_BLOCK}, {m2, Z_BLOCK}, {q, Z_BLOCK}}, none, true, true},
      {"last middle block starting on a byte boundary",
       {{p, Z_SYNC_FLUSH}, {m1, Z_BLOCK}, {m2, Z_SYNC_FLUSH}, {q, Z_BLOCK}}, none, true, true},
      {"P on a byte boundary after unaligned block starts",
       {{p - 1000, Z_BLOCK}, {p, Z_SYNC_FLUSH}, {p + 3000, Z_BLOCK}, {p + 6000, Z_BLOCK}, {q, Z_BLOCK}}, none,
       true, true},
      {"two middle blocks: the second is the last", {{p, Z_SYNC_FLUSH}, {m1, Z_BLOCK}, {q, Z_BLOCK}}, none, true,
       false, m1},
      {"last middle block shorter than 32 KiB: the tail's check starts a block earlier",
       {{p, Z_SYNC_FLUSH}, {m1, Z_BLOCK}, {m2, Z_BLOCK}, {q - 10000, Z_BLOCK}, {q, Z_BLOCK}}, none, true, true, m2},
      {"one middle block: inflated whole", {{p, Z_SYNC_FLUSH}, {q, Z_BLOCK}}, none, false, false},
      {"no byte-aligned block start in the head text: the middle shifted",
       {{p, Z_BLOCK}, {m1, Z_BLOCK}, {m2, Z_BLOCK}, {q, Z_BLOCK}},
       [p](SpliceCase& c, DeflateSpliceInput& in) {
         in.headOriginal = std::string_view(c.text).substr(0, p + 100);
         const auto atP = std::find_if(c.blocks.begin(), c.blocks.end(),
                                       [p](const DeflateBlockStart& b) { return b.outputOffset == p; });
         ASSERT_NE(atP, c.blocks.end());
         ASSERT_NE(atP->bitOffset % 8, 0u) << "the fixture needs P off a byte boundary";
       },
       true, true, 0, true},
      {"the first byte-aligned block start far past P: the middle shifted",
       {{p, Z_BLOCK}, {alignedCut, Z_BLOCK}, {m2, Z_BLOCK}, {q, Z_BLOCK}}, none, true, true, 0, true},
      {"the first byte-aligned block start far past P, after a stored block",
       {{p, Z_BLOCK}, {m1, Z_SYNC_FLUSH}, {m2, Z_BLOCK}, {q, Z_BLOCK}}, none, true, false},
      {"tail text starting 32 KiB before Q only",
       {{p, Z_SYNC_FLUSH}, {m1, Z_BLOCK}, {m2, Z_BLOCK}, {q, Z_BLOCK}},
       [q](SpliceCase& c, DeflateSpliceInput& in) {
         in.tailOriginalBegin = q - kDeflateWindow;
         in.tailOriginal = std::string_view(c.text).substr(in.tailOriginalBegin);
       },
       false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SpliceCase c = makeCase(row.label, zlibDeflateCut(text, row.cuts), text);
    DeflateSpliceInput in = c.input(true);
    row.edit(c, in);
    const auto plan = planDeflateSplice(in);
    expectSpliced(c, plan);
    if (!plan || !plan->has_value()) continue;
    const auto undecoded = (*plan)->undecodedBits();
    ASSERT_EQ(undecoded.has_value(), row.junctions);
    if (!undecoded) continue;
    EXPECT_EQ(undecoded->begin < undecoded->end, row.interior);
    // The undecoded bits run between block starts of the original: the second middle one, and
    // one 32 KiB of text or more before the end of the kept range.
    const std::size_t second = blockAt(c.blocks, undecoded->begin), last = blockAt(c.blocks, undecoded->end);
    EXPECT_EQ(c.blocks[second - 1].bitOffset % 8 != 0, row.shifted);
    EXPECT_GE(c.blocks[second - 1].outputOffset, c.keep.begin + kDeflateWindow);
    EXPECT_LE(c.blocks[last].outputOffset + kDeflateWindow, c.keep.end);
    if (row.tailCheckFrom != 0) {
      EXPECT_EQ(c.blocks[last].outputOffset, row.tailCheckFrom);
    }
  }
}

// Moves block start i to the nearest later bit (a whole number of bytes later with aligned) that
// still reads as the header of a block the planner accepts in the middle (not the last block,
// not stored, not the reserved type), before the next block start: a start that isn't one.
bool moveStart(SpliceCase& c, std::size_t i, bool aligned) {
  const auto bit = [&](std::uint64_t at) { return (static_cast<unsigned char>(c.stream[at / 8]) >> (at % 8)) & 1u; };
  const std::uint64_t step = aligned ? 8 : 1;
  for (std::uint64_t at = c.blocks[i].bitOffset + step; at + 3 < c.blocks[i + 1].bitOffset; at += step) {
    const unsigned type = bit(at + 1) | (bit(at + 2) << 1);
    if (bit(at) == 0 && (type == 1 || type == 2)) {
      c.blocks[i].bitOffset = at;
      return true;
    }
  }
  return false;
}

// With the block list vouched for, the new bits and both junctions are still decoded for real:
// a recorded CRC, a block start or a bit there that disagrees with the stream declines the
// splice.
// Both with a middle copied byte for byte from a byte-aligned P and with one copied shifted
// from a P off a byte boundary (the head text then ends just past P, so that no aligned start
// can be used).
TEST(DeflateSplice, JunctionCheckRefusesWhatDisagrees) {
  const std::string text = sheetText(150 << 10);
  const Keep keep = sheetKeep(text);
  for (const bool shifted : {false, true}) {
    SCOPED_TRACE(shifted ? "middle shifted" : "middle byte for byte");
    // With Z_BLOCK, a cut whose block start zlib happens to put off a byte boundary.
    std::size_t cut = keep.begin + 34000;
    std::string stream;
    for (;; ++cut) {
      ASSERT_LT(cut, keep.begin + 35000);
      stream = zlibDeflateCut(text, {{cut, shifted ? Z_BLOCK : Z_SYNC_FLUSH},
                                     {cut + 30000, Z_BLOCK},
                                     {cut + 60000, Z_BLOCK},
                                     {keep.end - 2000, Z_BLOCK}});
      if (!shifted) break;
      const auto blocks = blockStartsOf(bytes(stream), text);
      const auto atCut = std::find_if(blocks.begin(), blocks.end(),
                                      [cut](const DeflateBlockStart& b) { return b.outputOffset == cut; });
      if (atCut != blocks.end() && atCut->bitOffset % 8 != 0) break;
    }
    const std::size_t headEnd = shifted ? cut + 100 : text.size();
    const SpliceCase good = makeCase("good", stream, text);
    DeflateSpliceInput goodInput = good.input(true);
    goodInput.headOriginal = std::string_view(good.text).substr(0, headEnd);
    const auto plan = planDeflateSplice(goodInput);
    ASSERT_TRUE(plan && plan->has_value());
    const auto undecoded = (*plan)->undecodedBits();
    ASSERT_TRUE(undecoded) << "the junction check must be what runs on the good case";
    const std::size_t second = blockAt(good.blocks, undecoded->begin), last = blockAt(good.blocks, undecoded->end);
    const std::size_t p = second - 1, q = last + 1;
    ASSERT_LT(second, last);
    ASSERT_EQ(good.blocks[p].bitOffset % 8 != 0, shifted);
    ASSERT_EQ(good.blocks[q].outputOffset, keep.end - 2000);
    ASSERT_NE(good.blocks[last].bitOffset % 8, 0u) << "the tail junction starts inside a byte";
    struct Row {
      std::string label;
      std::function<void(SpliceCase&, DeflateSpliceInput&)> spoil;
    };
    std::vector<Row> rows;
    const std::pair<const char*, std::size_t> recorded[] = {
        {"P", p}, {"the second middle block", second}, {"the last middle block", last}, {"Q", q}};
    for (const auto& [name, i] : recorded) {
      rows.push_back({std::string("a wrong CRC recorded at ") + name,
                      [i](SpliceCase& c, DeflateSpliceInput&) { c.blocks[i].crcBefore ^= 0x80; }});
    }
    rows.push_back({"no CRCs recorded", [](SpliceCase& c, DeflateSpliceInput&) {
                      for (DeflateBlockStart& b : c.blocks) b.crcBefore = 0;
                    }});
    rows.push_back({"P not a block start", [p](SpliceCase& c, DeflateSpliceInput&) { ASSERT_TRUE(moveStart(c, p, true)); }});
    rows.push_back({"the second middle block start not one", [second](SpliceCase& c, DeflateSpliceInput&) {
                      ASSERT_TRUE(moveStart(c, second, false));
                    }});
    rows.push_back({"the last middle block start not one", [last](SpliceCase& c, DeflateSpliceInput&) {
                      ASSERT_TRUE(moveStart(c, last, false));
                    }});
    rows.push_back({"Q not a block start", [q](SpliceCase& c, DeflateSpliceInput&) { c.blocks[q].bitOffset += 1; }});
    const auto flipBetween = [](SpliceCase& c, std::size_t from) {
      const std::uint64_t bit = (c.blocks[from].bitOffset + c.blocks[from + 1].bitOffset) / 2;
      c.stream[bit / 8] = static_cast<char>(c.stream[bit / 8] ^ (1 << (bit % 8)));
    };
    rows.push_back({"a bit flipped in the first middle block", [=](SpliceCase& c, DeflateSpliceInput&) { flipBetween(c, p); }});
    rows.push_back({"a bit flipped in the last middle block", [=](SpliceCase& c, DeflateSpliceInput&) { flipBetween(c, last); }});
    // The held texts are checked where the junctions rely on them.
    rows.push_back({"head text differing from the original just before P", [p](SpliceCase& c, DeflateSpliceInput& in) {
                      c.altered = c.text;
                      c.altered[c.blocks[p].outputOffset - 100] ^= 1;
                      in.headOriginal = c.altered;
                    }});
    rows.push_back({"head text differing from the original beyond the first middle block's reach",
                    [p](SpliceCase& c, DeflateSpliceInput& in) {
                      ASSERT_LT(c.keep.begin + 10, c.blocks[p].outputOffset - kDeflateWindow);
                      c.altered = c.text;
                      c.altered[c.keep.begin + 10] ^= 1;
                      in.headOriginal = c.altered;
                    }});
    rows.push_back({"tail text differing from the original in the new tail's dictionary",
                    [q](SpliceCase& c, DeflateSpliceInput& in) {
                      c.altered = c.text;
                      c.altered[c.blocks[q].outputOffset - 100] ^= 1;
                      in.tailOriginal = c.altered;
                    }});
    rows.push_back({"the last bit of the last middle block flipped", [q](SpliceCase& c, DeflateSpliceInput&) {
                      const std::uint64_t bit = c.blocks[q].bitOffset - 1;
                      c.stream[bit / 8] = static_cast<char>(c.stream[bit / 8] ^ (1 << (bit % 8)));
                    }});

    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      SpliceCase c = good;
      DeflateSpliceInput in = c.input(true);
      in.headOriginal = std::string_view(c.text).substr(0, headEnd);
      row.spoil(c, in);
      const auto spoiled = planDeflateSplice(in);
      ASSERT_TRUE(spoiled) << spoiled.error().text;
      EXPECT_FALSE(spoiled->has_value());
    }
  }
}

// The sink's failure ends the writing and is passed on as it is.
TEST(DeflateSplice, WriteToPassesOnTheSinkFailure) {
  const std::string text = sheetText(600 << 10);
  const SpliceCase c = makeCase("zlib", zlibDeflate(text, 6), text);
  for (bool checked : kModes) {
    const auto plan = planDeflateSplice(c.input(checked));
    ASSERT_TRUE(plan && plan->has_value());
    for (int failAt : {1, 2, 3}) {
      SCOPED_TRACE(std::string(modeName(checked)) + ", failing call " + std::to_string(failAt));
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
}

}  // namespace

}  // namespace xs
