/*
 * Builds compound files in memory, reads them back through CompoundFile, and checks that
 * well-formed ones return their streams and broken ones the expected error. CompoundFileBuilder
 * turns a list of Stream into bytes and fills in a Layout that records where each structure
 * landed. Tests read with readStream, which opens the file anew for each stream. The tests for
 * broken files build first and then overwrite fields at offsets taken from the Layout, so a Layout
 * is valid only for the bytes of the same build call.
 */
#include "crypto/compound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/bytes.h"
#include "support/temp_dir.h"

namespace xs {

namespace {

// In the FAT this marks a sector that belongs to no chain. The builder also writes it for a
// missing sibling or child in the directory and for unused DIFAT slots.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
// Ends a chain in the FAT and mini FAT, and doubles as the start sector of a stream without data.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;

// The content depends only on size and seed, so a test can compare it exactly, and different seeds
// keep streams apart: seed 1 starts 1, 8, 15 and seed 2 starts 2, 9, 16.
Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
  return bytes;
}

struct Stream {
  std::string name;
  Bytes data;
};

// Where the builder put things, so that a test can break one of them.
struct Layout {
  std::size_t sectorSize = 0;
  std::vector<std::uint32_t> fatSectors;
  std::vector<std::uint32_t> difatSectors;
  std::uint32_t directorySector = 0;
  std::uint32_t miniFatSector = 0;
  std::vector<std::uint32_t> streamStarts;  // a mini sector for streams under 4,096 bytes

  // The header takes up one whole sector, hence the + 1: sector 0 starts at byte 512 in version 3
  // and at 4,096 in version 4.
  std::size_t sectorOffset(std::uint32_t sector) const { return (sector + 1) * sectorSize; }
  // The FAT sectors are looked up one by one. With 512-byte sectors, 128 entries fit in each, so
  // entry 130 is in the second FAT sector, 8 bytes in.
  std::size_t fatEntryOffset(std::uint32_t index) const {
    std::size_t perSector = sectorSize / 4;
    return sectorOffset(fatSectors[index / perSector]) + index % perSector * 4;
  }
  // Directory entry 0 is the root; entry i + 1 is the i-th stream.
  std::size_t entryOffset(std::uint32_t entry) const {
    // A plain offset works across sectors because the builder stores the directory in consecutive
    // ones: entry 5 is 640 bytes in, inside the second 512-byte sector.
    return sectorOffset(directorySector) + entry * 128;
  }
};

// Writes a well-formed compound file: streams under 4,096 bytes in the mini stream, the
// others in regular sectors, the directory as a chain of right siblings under the root.
struct CompoundFileBuilder {
  // 3 gives 512-byte sectors; any other value gives 4,096-byte ones and is written to the header
  // as it is.
  int majorVersion = 3;
  std::vector<Stream> streams;
  std::size_t freeSectorsFirst = 0;   // pushes the streams to high sector indexes
  std::size_t minimumFatSectors = 0;  // more than 109 needs a DIFAT chain

  // Stores data first and bookkeeping last: free sectors, mini stream, large streams, directory,
  // mini FAT, then FAT and DIFAT, whose sizes depend on everything before them. The header is
  // written once all positions are known. Whatever the caller had in layout is discarded.
  Bytes build(Layout& layout) const {
    const std::size_t sectorSize = majorVersion == 3 ? 512 : 4096;
    const std::size_t perSector = sectorSize / 4;
    layout = Layout{};
    layout.sectorSize = sectorSize;
    std::vector<Bytes> sectors;
    std::vector<std::uint32_t> fat;
    // Appends data as consecutive sectors, zero-padding the last, and returns the index of the
    // first. sectors and fat grow together, so an index means the same sector in both. After the
    // push, sectors.size() is already the index of the next sector, which is the link to store.
    // 10,000 bytes make 20 sectors of 512, the last holding 272 bytes. Empty data takes no sector.
    auto allocate = [&](const Bytes& data) -> std::uint32_t {
      if (data.empty()) return kEndOfChain;
      auto first = static_cast<std::uint32_t>(sectors.size());
      for (std::size_t at = 0; at < data.size(); at += sectorSize) {
        Bytes sector(data.begin() + at, data.begin() + std::min(data.size(), at + sectorSize));
        sector.resize(sectorSize);
        sectors.push_back(sector);
        fat.push_back(at + sectorSize < data.size() ? static_cast<std::uint32_t>(sectors.size())
                                                    : kEndOfChain);
      }
      return first;
    };

    // Both vectors must get the same number of leading entries, or every later FAT index would be
    // off.
    sectors.resize(freeSectorsFirst, Bytes(sectorSize));
    fat.resize(freeSectorsFirst, kFree);

    Bytes miniStream;
    std::vector<std::uint32_t> miniFat;
    // First pass, small streams only: their mini sectors must all be gathered before the mini
    // stream can be stored as one chain.
    for (const Stream& stream : streams) {
      if (stream.data.size() >= 4096) continue;
      auto first = static_cast<std::uint32_t>(miniStream.size() / 64);
      // Here the size is read before the push, so + 1 gives the next entry. A first stream of 200
      // bytes yields 1, 2, 3 and the end mark.
      for (std::size_t at = 0; at < stream.data.size(); at += 64) {
        miniFat.push_back(at + 64 < stream.data.size()
                              ? static_cast<std::uint32_t>(miniFat.size() + 1)
                              : kEndOfChain);
      }
      miniStream.insert(miniStream.end(), stream.data.begin(), stream.data.end());
      // Pads to a full mini sector so that the next stream starts on a multiple of 64; 200 bytes
      // become 256.
      miniStream.resize((miniStream.size() + 63) / 64 * 64);
      layout.streamStarts.push_back(stream.data.empty() ? kEndOfChain : first);
    }
    std::uint32_t miniStreamStart = allocate(miniStream);
    std::size_t smallIndex = 0;
    std::vector<std::uint32_t> starts;
    // Second pass, in the original order. So far layout.streamStarts holds small streams only, so
    // smallIndex walks it separately, while large streams get their sectors here. The merged list
    // then replaces it, making index i match streams[i].
    for (const Stream& stream : streams) {
      starts.push_back(stream.data.size() < 4096 ? layout.streamStarts[smallIndex++]
                                                 : allocate(stream.data));
    }
    layout.streamStarts = starts;

    // Rounds the root plus the streams up to whole sectors of 128-byte entries: two streams need 3
    // entries and get 4 in version 3, or 32 in version 4.
    std::size_t entryCount =
        (streams.size() + 1 + sectorSize / 128 - 1) / (sectorSize / 128) * (sectorSize / 128);
    Bytes directory(entryCount * 128);
    for (std::size_t i = 0; i < entryCount; ++i) {
      std::size_t at = i * 128;
      std::u16string name;
      std::uint8_t type = 0;
      std::uint32_t start = kEndOfChain;
      std::uint64_t size = 0;
      if (i == 0) {
        // The root entry carries the mini stream: its start is a regular sector and its size the
        // padded total.
        name = u"Root Entry", type = 5, start = miniStreamStart, size = miniStream.size();
      } else if (i <= streams.size()) {
        const Stream& stream = streams[i - 1];
        // Each char becomes one 16-bit unit, which suits ASCII names. A name must stay within 31
        // characters, since the length field follows 64 bytes after the entry's start.
        name.assign(stream.name.begin(), stream.name.end());
        type = 2, start = starts[i - 1], size = stream.data.size();
      }
      for (std::size_t k = 0; k < name.size(); ++k) put16(directory, at + 2 * k, name[k]);
      // The length is in bytes and counts the terminating zero, so "Root Entry" gives 22; an
      // unused entry gets 0.
      put16(directory, at + 64, name.empty() ? 0 : static_cast<std::uint16_t>(2 * name.size() + 2));
      directory[at + 66] = type;
      directory[at + 67] = 1;  // black
      bool lastStream = i == streams.size();
      put32(directory, at + 68, kFree);
      // Only right siblings are used: entry 1 points to 2, 2 to 3, and the last stream to none.
      // The root has no sibling and reaches the chain through its child field, set to 1 below.
      put32(directory, at + 72, i == 0 || lastStream || i > streams.size() ? kFree : i + 1);
      put32(directory, at + 76, i == 0 && !streams.empty() ? 1 : kFree);
      put32(directory, at + 116, start);
      put64(directory, at + 120, size);
    }
    layout.directorySector = allocate(directory);

    Bytes miniFatBytes;
    for (std::uint32_t entry : miniFat) {
      miniFatBytes.resize(miniFatBytes.size() + 4);
      put32(miniFatBytes, miniFatBytes.size() - 4, entry);
    }
    // Filling with 0xFF bytes makes each spare entry equal to kFree. Without small streams the
    // size stays 0 and no sector is allocated.
    miniFatBytes.resize((miniFatBytes.size() + sectorSize - 1) / sectorSize * sectorSize, 0xFF);
    layout.miniFatSector = allocate(miniFatBytes);

    // The FAT covers every sector, its own and the DIFAT's among them.
    std::size_t fatCount = std::max<std::size_t>(minimumFatSectors, 1);
    std::size_t difatCount = 0;
    // Repeats until the counts settle, because FAT and DIFAT sectors need FAT entries themselves.
    // With 13,985 sectors of 512 bytes before it, the FAT count goes from 1 to 110 and then 111,
    // with one DIFAT sector. A DIFAT sector lists perSector - 1 FAT sectors, as its last slot is
    // the link to the next.
    for (;;) {
      std::size_t total = sectors.size() + fatCount + difatCount;
      std::size_t neededFat = std::max(minimumFatSectors, (total + perSector - 1) / perSector);
      std::size_t neededDifat =
          neededFat > 109 ? (neededFat - 109 + perSector - 2) / (perSector - 1) : 0;
      if (neededFat == fatCount && neededDifat == difatCount) break;
      fatCount = neededFat;
      difatCount = neededDifat;
    }
    for (std::size_t i = 0; i < fatCount; ++i) {
      layout.fatSectors.push_back(static_cast<std::uint32_t>(sectors.size()));
      sectors.emplace_back(sectorSize);
      fat.push_back(kFatSector);
    }
    for (std::size_t i = 0; i < difatCount; ++i) {
      layout.difatSectors.push_back(static_cast<std::uint32_t>(sectors.size()));
      sectors.emplace_back(sectorSize);
      fat.push_back(kDifatSector);
    }
    // Entries past the last sector are free. The count found above covers all sectors, so this
    // never cuts off an entry.
    fat.resize(fatCount * perSector, kFree);
    for (std::size_t i = 0; i < fatCount; ++i) {
      for (std::size_t k = 0; k < perSector; ++k)
        put32(sectors[layout.fatSectors[i]], 4 * k, fat[i * perSector + k]);
    }
    for (std::size_t d = 0; d < difatCount; ++d) {
      Bytes& sector = sectors[layout.difatSectors[d]];
      for (std::size_t k = 0; k + 1 < perSector; ++k) {
        // The header lists the first 109 FAT sectors, so DIFAT sector 0 continues at 109 and, with
        // 127 per sector, DIFAT sector 1 at 236.
        std::size_t index = 109 + d * (perSector - 1) + k;
        put32(sector, 4 * k, index < fatCount ? layout.fatSectors[index] : kFree);
      }
      put32(sector, sectorSize - 4, d + 1 < difatCount ? layout.difatSectors[d + 1] : kEndOfChain);
    }

    // The header is padded to a full sector, which is what sectorOffset counts on in version 4.
    Bytes file(sectorSize);
    const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), file.begin());
    put16(file, 24, 0x3E);
    put16(file, 26, static_cast<std::uint16_t>(majorVersion));
    put16(file, 28, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512, 12 for 4,096, and below, 6 for the
    // 64-byte mini sectors.
    put16(file, 30, majorVersion == 3 ? 9 : 12);
    put16(file, 32, 6);
    // The format requires 0 here in version 3; version 4 gives the number of directory sectors.
    put32(file, 40,
          majorVersion == 3 ? 0 : static_cast<std::uint32_t>(directory.size() / sectorSize));
    put32(file, 44, static_cast<std::uint32_t>(fatCount));
    put32(file, 48, layout.directorySector);
    put32(file, 56, 4096);
    put32(file, 60, layout.miniFatSector);
    put32(file, 64, static_cast<std::uint32_t>(miniFatBytes.size() / sectorSize));
    put32(file, 68, difatCount > 0 ? layout.difatSectors[0] : kEndOfChain);
    put32(file, 72, static_cast<std::uint32_t>(difatCount));
    // 109 slots of 4 bytes from offset 76 end exactly at byte 512.
    for (std::size_t i = 0; i < 109; ++i)
      put32(file, 76 + 4 * i, i < fatCount ? layout.fatSectors[i] : kFree);
    for (const Bytes& sector : sectors) file.insert(file.end(), sector.begin(), sector.end());
    return file;
  }
};

// Four mini sectors, the last one partly used.
const Bytes kInfo = pattern(200, 1);
// Twenty regular sectors of 512 bytes, or three of 4,096.
const Bytes kPackage = pattern(10'000, 2);

// The common starting point: EncryptionInfo is directory entry 1 and lives in the mini stream,
// EncryptedPackage is entry 2 and lives in regular sectors. The mutations rely on this order.
CompoundFileBuilder twoStreams(int majorVersion = 3) {
  CompoundFileBuilder builder;
  builder.majorVersion = majorVersion;
  builder.streams = {{"EncryptionInfo", kInfo}, {"EncryptedPackage", kPackage}};
  return builder;
}

// Passes on an error from opening the file as well as one from finding or reading the stream, so
// tests can check either through one result.
Result<Bytes> readStream(const Bytes& file, std::string_view name) {
  auto compound = CompoundFile::read(file);
  if (!compound) return std::unexpected(compound.error());
  return compound->stream(name);
}

// The six directory entries need two sectors in version 3, so its directory chain has a link to
// follow. Empty checks a stream whose start is the end mark and whose size is 0.
TEST(CompoundFile, ReadsMiniAndRegularStreamsInBothVersions) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    CompoundFileBuilder builder;
    builder.majorVersion = version;
    // Around the cutoff: 4,095 bytes live in the mini stream, 4,096 in regular sectors.
    builder.streams = {{"EncryptionInfo", kInfo},
                       {"EncryptedPackage", kPackage},
                       {"JustSmall", pattern(4095, 3)},
                       {"JustLarge", pattern(4096, 4)},
                       {"Empty", {}}};
    Layout layout;
    Bytes file = builder.build(layout);
    for (const Stream& stream : builder.streams) {
      SCOPED_TRACE(stream.name);
      auto read = readStream(file, stream.name);
      ASSERT_TRUE(read) << read.error().text;
      EXPECT_EQ(*read, stream.data);
    }
  }
}

TEST(CompoundFile, ComparesNamesWithoutCaseAndFindsOnlyRootChildren) {
  Layout layout;
  Bytes file = twoStreams().build(layout);
  auto read = readStream(file, "encryptedPACKAGE");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, kPackage);
  // A name one letter short must not match, and the root entry is not its own child, so neither is
  // found.
  EXPECT_EQ(readStream(file, "EncryptedPackag").error().text,
            "compound file: no stream EncryptedPackag");
  EXPECT_EQ(readStream(file, "Root Entry").error().text, "compound file: no stream Root Entry");
}

// More than 109 FAT sectors: the rest are listed by DIFAT sectors. With the streams placed past
// sector 109 × 128, their chains are only found through the DIFAT chain.
TEST(CompoundFile, FollowsTheDifatChainPastTheHeader) {
  CompoundFileBuilder builder = twoStreams();
  builder.freeSectorsFirst = 109 * 128 + 10;
  Layout layout;
  Bytes file = builder.build(layout);
  ASSERT_GT(layout.fatSectors.size(), 109u);
  ASSERT_EQ(layout.difatSectors.size(), 1u);
  ASSERT_GT(layout.streamStarts[1], 109u * 128);
  auto read = readStream(file, "EncryptedPackage");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, kPackage);
  // This stream takes the longer way, through the root's mini stream, which also starts past
  // sector 109 × 128.
  read = readStream(file, "EncryptionInfo");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, kInfo);
}

// A file written by npm's officecrypto-tool: its EncryptedPackage holds plain.xlsx's size,
// then plain.xlsx encrypted in 16-byte blocks; EncryptionInfo sits in the mini stream.
TEST(CompoundFile, ReadsAFileOfAnotherProducer) {
  std::string plain = readFile(XS_TEST_DATA "/encrypted/plain.xlsx");
  std::string fixture = readFile(XS_TEST_DATA "/encrypted/agile-empty-password.xlsx");
  ASSERT_FALSE(plain.empty());
  Bytes file(fixture.begin(), fixture.end());
  auto info = readStream(file, "EncryptionInfo");
  ASSERT_TRUE(info) << info.error().text;
  ASSERT_GE(info->size(), 8u);
  EXPECT_EQ(Bytes(info->begin(), info->begin() + 4), (Bytes{4, 0, 4, 0}));
  auto package = readStream(file, "EncryptedPackage");
  ASSERT_TRUE(package) << package.error().text;
  // Eight bytes for the size, then the content rounded up to 16: 100 bytes would give 8 + 112 =
  // 120.
  EXPECT_EQ(package->size(), 8 + (plain.size() + 15) / 16 * 16);
  Bytes size(8);
  put64(size, 0, plain.size());
  EXPECT_EQ(Bytes(package->begin(), package->begin() + 8), size);
}

// One way to break a file: configure adjusts the builder before the build, mutate overwrites bytes
// of the result, and expected is the full error text.
struct Mutation {
  std::string what;
  std::function<void(CompoundFileBuilder&)> configure;
  std::function<void(Bytes&, const Layout&)> mutate;
  std::string expected;
};

TEST(CompoundFile, RefusesBrokenStructures) {
  const std::string badHeader = "compound file: bad header";
  const std::string outOfRange = "compound file: sector index out of range";
  const std::string loop = "compound file: sector chain loops";
  const std::string badDirectory = "compound file: bad directory";
  auto none = [](CompoundFileBuilder&) {};
  // Unless configured otherwise, these files have 24 sectors in version 3: mini stream 0, package
  // 1 to 20, directory 21, mini FAT 22, FAT 23. The mini stream has four mini sectors, so a start
  // of 40 lies outside it, and the directory has four entries, so sibling 77 does too.
  const std::vector<Mutation> mutations = {
      {"no signature", none, [](Bytes& f, const Layout&) { f[0] = 'P'; }, badHeader},
      {"shorter than a header", none, [](Bytes& f, const Layout&) { f.resize(511); }, badHeader},
      {"byte order", none, [](Bytes& f, const Layout&) { put16(f, 28, 0xFEFF); }, badHeader},
      {"version 4 with 512-byte sectors", none, [](Bytes& f, const Layout&) { put16(f, 26, 4); },
       badHeader},
      {"version 5", none, [](Bytes& f, const Layout&) { put16(f, 26, 5); }, badHeader},
      {"mini sector size", none, [](Bytes& f, const Layout&) { put16(f, 32, 7); }, badHeader},
      {"mini stream cutoff", none, [](Bytes& f, const Layout&) { put32(f, 56, 512); }, badHeader},
      {"more FAT sectors than the file holds", none,
       [](Bytes& f, const Layout&) { put32(f, 44, 1000); }, badHeader},
      {"FAT sector out of range", none, [](Bytes& f, const Layout&) { put32(f, 76, 0x7FFFFFF0); },
       outOfRange},
      {"directory sector out of range", none, [](Bytes& f, const Layout&) { put32(f, 48, 5000); },
       outOfRange},
      {"directory chain loops", none,
       [](Bytes& f, const Layout& l) {
         // The directory's only sector names itself as its successor.
         put32(f, l.fatEntryOffset(l.directorySector), l.directorySector);
       },
       loop},
      {"FAT loop in a stream's chain", none,
       [](Bytes& f, const Layout& l) {
         // The package's sixth sector links back to its third, so the chain never reaches an end
         // mark.
         put32(f, l.fatEntryOffset(l.streamStarts[1] + 5), l.streamStarts[1] + 2);
       },
       loop},
      {"free sector inside a chain", none,
       [](Bytes& f, const Layout& l) { put32(f, l.fatEntryOffset(l.streamStarts[1] + 3), kFree); },
       outOfRange},
      {"chain ends before the stream's size", none,
       [](Bytes& f, const Layout& l) {
         // The chain stops after four sectors, 2,048 bytes, while the directory still says 10,000.
         put32(f, l.fatEntryOffset(l.streamStarts[1] + 3), kEndOfChain);
       },
       "compound file: sector chain too short"},
      {"stream larger than the file", none,
       [](Bytes& f, const Layout& l) { put32(f, l.entryOffset(2) + 120, 0x7FFFFFFF); },
       "compound file: stream larger than the file"},
      {"mini FAT loop", none,
       [](Bytes& f, const Layout& l) { put32(f, l.sectorOffset(l.miniFatSector) + 4 * 2, 1); },
       loop},
      {"mini sector past the mini stream", none,
       [](Bytes& f, const Layout& l) { put32(f, l.entryOffset(1) + 116, 40); }, outOfRange},
      {"root entry is no root", none,
       [](Bytes& f, const Layout& l) { f[l.entryOffset(0) + 66] = 1; }, badDirectory},
      {"sibling out of range", none,
       [](Bytes& f, const Layout& l) { put32(f, l.entryOffset(1) + 68, 77); }, badDirectory},
      {"sibling pointing at the root", none,
       [](Bytes& f, const Layout& l) { put32(f, l.entryOffset(1) + 68, 0); }, badDirectory},
      {"directory tree loops", none,
       [](Bytes& f, const Layout& l) { put32(f, l.entryOffset(2) + 72, 1); },
       "compound file: directory tree loops"},
      {"stream entry turned into a storage", none,
       [](Bytes& f, const Layout& l) { f[l.entryOffset(2) + 66] = 1; },
       "compound file: no stream EncryptedPackage"},
      // 240 FAT sectors: 109 in the header, 127 in the first DIFAT sector, 4 in the second.
      {"DIFAT chain loops", [](CompoundFileBuilder& b) { b.minimumFatSectors = 240; },
       [](Bytes& f, const Layout& l) {
         put32(f, l.sectorOffset(l.difatSectors[0]) + l.sectorSize - 4, l.difatSectors[0]);
       },
       loop},
      {"DIFAT chain ends early", [](CompoundFileBuilder& b) { b.minimumFatSectors = 240; },
       [](Bytes& f, const Layout& l) {
         // Only 109 + 127 = 236 FAT sectors remain listed, while the header still announces 240.
         put32(f, l.sectorOffset(l.difatSectors[0]) + l.sectorSize - 4, kEndOfChain);
       },
       outOfRange},
      {"version 4 directory past the end", [](CompoundFileBuilder& b) { b.majorVersion = 4; },
       [](Bytes& f, const Layout& l) { f.resize(l.sectorOffset(l.directorySector) + 100); },
       outOfRange},
  };
  for (const Mutation& mutation : mutations) {
    SCOPED_TRACE(mutation.what);
    CompoundFileBuilder builder = twoStreams();
    mutation.configure(builder);
    Layout layout;
    Bytes file = builder.build(layout);
    // Shows that the file was readable before the mutation, so the failure checked below comes
    // from the changed bytes.
    ASSERT_TRUE(readStream(file, "EncryptedPackage"));
    mutation.mutate(file, layout);
    auto info = readStream(file, "EncryptionInfo");
    auto package = readStream(file, "EncryptedPackage");
    // Some mutations harm only one of the two streams, a mini FAT loop only EncryptionInfo for
    // example. The first that fails is checked; if both still read, the assertion below fails.
    const auto& failed = info ? package : info;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, mutation.expected);
  }
}

// The FAT and DIFAT sectors come last and are needed whole: any cut fails, and none reads
// out of bounds (the sanitizer build watches that).
TEST(CompoundFile, EveryTruncationFails) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    Layout layout;
    const Bytes file = twoStreams(version).build(layout);
    // Since 97 shares no factor with the sector sizes, the cuts fall at shifting positions within
    // sectors. Size 0 is included, the full size is not.
    for (std::size_t size = 0; size < file.size(); size += 97) {
      SCOPED_TRACE(size);
      Bytes cut(file.begin(), file.begin() + size);
      // One stream may still be readable; the test only demands that not both are.
      EXPECT_FALSE(readStream(cut, "EncryptedPackage") && readStream(cut, "EncryptionInfo"));
    }
  }
}

}  // namespace

}  // namespace xs
