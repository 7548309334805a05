#include "workbook/save.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/content_types.h"
#include "zip/deflate_splice.h"
#include "zip/deflate_stream.h"
#include "zip/inflate_stream.h"
#include "zip/zip_format.h"
#include "files/file_replacement.h"
#include "workbook/part_reader.h"
#include "files/path.h"
#include "workbook/worksheet_writer.h"
#include "zip/zip_writer.h"
#include "base/ascii.h"

namespace xs {

namespace {

constexpr std::size_t kMaxPathLength = 207;
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

struct WorkbookType {
  std::string_view extension;
  std::string_view contentType;
};
constexpr std::array<WorkbookType, 5> kWorkbookTypes{{
    {".xlam", "application/vnd.ms-excel.addin.macroEnabled.main+xml"},
    {".xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    {".xltm", "application/vnd.ms-excel.template.macroEnabled.main+xml"},
    {".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
}};

// The extension of the path's last element, from its last "." on, in lower case.
std::string extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lowerAscii(last.substr(dot));
}

// The Deflate level of the parts the save compresses.
constexpr int kCompressionLevel = 6;

// A streamed worksheet up to this size whose compressed stream can't be reused is inflated
// whole and compressed in one call, as a held one is.
constexpr std::uint64_t kSmallWorksheet = std::uint64_t{4} << 20;

// The window through which a worksheet's original text is inflated again at the save.
constexpr std::size_t kRewriteWindow = std::size_t{256} << 10;

using Piece = std::function<Status(std::string_view)>;

// Hands the new text of a streamed worksheet to piece, in order, inflating its original
// text once more through a window.
Status writeStreamedWorksheetText(const ZipEntry& entry, const WorksheetEdit& edit,
                                  const Piece& piece) {
  if (auto written = piece(edit.head); !written) return written;
  auto inflater = EntryInflater::open(entry);
  if (!inflater) return std::unexpected(inflater.error());
  // Left uninitialised: only the pages the inflater writes are touched.
  const std::size_t windowSize = std::max<std::uint64_t>(1, std::min<std::uint64_t>(kRewriteWindow, entry.uncompressedSize));
  std::unique_ptr<unsigned char[]> windowBytes(new unsigned char[windowSize]);
  const std::span<unsigned char> window(windowBytes.get(), windowSize);
  bool inserted = false;
  auto insert = [&]() -> Status {
    inserted = true;
    return edit.insertion.empty() ? Status{} : piece(edit.insertion);
  };
  // The part of [from, to) that lies in the window, which holds [begin, end).
  auto emit = [&](std::string_view bytes, std::uint64_t begin, std::uint64_t from,
                  std::uint64_t to) -> Status {
    const std::uint64_t end = begin + bytes.size();
    const std::uint64_t first = std::max(from, begin);
    const std::uint64_t last = std::min(to, end);
    if (first >= last) return {};
    return piece(bytes.substr(first - begin, last - first));
  };
  while (!inflater->finished()) {
    auto got = inflater->read(window);
    if (!got) return std::unexpected(got.error());
    const std::string_view bytes(reinterpret_cast<const char*>(window.data()), *got);
    const std::uint64_t begin = inflater->produced() - *got;
    if (auto e = emit(bytes, begin, edit.keepBegin, edit.keepEnd); !e) return e;
    if (!inserted && inflater->produced() >= edit.keepEnd) {
      if (auto i = insert(); !i) return i;
    }
    if (auto e = emit(bytes, begin, edit.resumeAt, UINT64_MAX); !e) return e;
  }
  if (!inserted) return insert();
  return {};
}

// Adds an entry for a text given in pieces (produce calls piece for each, in order), compressed
// as it goes; its CRC is taken in a first pass over the pieces.
Status addTextInPieces(ZipWriter& zip, std::string_view name, std::uint64_t size,
                       const std::function<Status(const Piece&)>& produce) {
  std::uint32_t crc = 0;
  if (auto hashed = produce([&](std::string_view p) -> Status {
        crc = crc32Update(crc, p);
        return {};
      });
      !hashed) {
    return hashed;
  }
  return zip.addStreamedDeflate(name, crc, size, [&](const ZipWriter::Sink& sink) -> Status {
    auto deflater = DeflateWriter::open(sink, kCompressionLevel);
    if (!deflater) return std::unexpected(deflater.error());
    if (auto written = produce([&](std::string_view p) { return deflater->write(p); }); !written) {
      return written;
    }
    return deflater->finish();
  });
}

// Reuses the compressed stream of a streamed worksheet: nullopt when that can't be done.
Result<std::optional<DeflateSplice>> planSplice(const ZipEntry& entry, const Worksheet& sheet,
                                                const WorksheetEdit& edit) {
  const StreamedText& kept = *sheet.streamed;
  if (entry.method != zip_format::kMethodDeflate || kept.blocks.size() < 2 || !kept.tailKept ||
      kept.tailBegin > edit.keepEnd || kept.tailBegin > edit.resumeAt) {
    return std::optional<DeflateSplice>();
  }
  std::string suffix = edit.insertion;
  suffix.append(std::string_view(kept.tail).substr(edit.resumeAt - kept.tailBegin));
  DeflateSpliceInput input{
      .stream = entry.data,
      .originalSize = entry.uncompressedSize,
      .originalCrc = entry.crc32,
      .blocks = kept.blocks,
      .keepBegin = edit.keepBegin,
      .keepEnd = edit.keepEnd,
      .headOriginal = kept.head,
      .tailOriginalBegin = kept.tailBegin,
      .tailOriginal = kept.tail,
      .newPrefix = edit.head,
      .newSuffix = suffix,
      // The block starts and their CRCs were recorded by the open's inflate of this entry,
      // which checked the whole text against the entry's CRC.
      .blocksChecked = true,
  };
  return planDeflateSplice(input);
}

// A loaded worksheet ready to be written: its edit, and its spliced stream where the
// original one can be reused.
struct PreparedWorksheet {
  const Worksheet* sheet = nullptr;
  WorksheetEdit edit;
  std::optional<DeflateSplice> splice;
};

// Everything the save writes anew, prepared before the file is touched.
struct NewParts {
  std::string contentTypes;
  std::map<std::string_view, PreparedWorksheet> worksheets;
};

Result<NewParts> prepareNewParts(const Workbook& workbook, std::string_view workbookContentType) {
  NewParts parts;
  // An entry open left for a lookup that didn't happen is checked before it is copied.
  if (auto unchecked = workbook.parts.find(workbook.uncheckedPart); unchecked != workbook.parts.end()) {
    if (auto checked = checkZipEntry(unchecked->second); !checked) return std::unexpected(checked.error());
  }
  auto contentTypesText = readPartText(workbook, kContentTypesPart);
  if (!contentTypesText) return std::unexpected(contentTypesText.error());
  auto contentTypes = rewriteContentTypes(*contentTypesText, workbookContentType);
  if (!contentTypes) return std::unexpected(contentTypes.error());
  parts.contentTypes = std::move(*contentTypes);
  for (const auto& [name, sheet] : workbook.worksheets) {
    PreparedWorksheet prepared{&sheet, planWorksheetEdit(sheet), std::nullopt};
    if (sheet.streamed) {
      const ZipEntry& entry = workbook.parts.find(name)->second;
      auto splice = planSplice(entry, sheet, prepared.edit);
      if (!splice) return std::unexpected(splice.error());
      prepared.splice = std::move(*splice);
    }
    parts.worksheets.emplace(name, std::move(prepared));
  }
  return parts;
}

Status addWorksheet(ZipWriter& zip, const Workbook& workbook, std::string_view name,
                    const PreparedWorksheet& prepared) {
  const Worksheet& sheet = *prepared.sheet;
  const WorksheetEdit& edit = prepared.edit;
  if (prepared.splice) {
    const DeflateSplice& s = *prepared.splice;
    return zip.addDeflatedStream(name, s.crc32(), s.uncompressedSize(), s.compressedSize(),
                                 [&](const ZipWriter::Sink& sink) { return s.writeTo(sink); });
  }
  if (!sheet.streamed) {
    return addTextInPieces(zip, name, edit.newSize(sheet.xml.size()), [&](const Piece& piece) {
      return writeWorksheetText(sheet, edit, piece);
    });
  }
  const ZipEntry& entry = workbook.parts.find(std::string(name))->second;
  if (sheet.spans.size <= kSmallWorksheet) {
    // A small text is cheaper to inflate whole and compress in one call.
    std::string original, text;
    if (auto extracted = extractZipEntry(entry, original); !extracted) return extracted;
    text.reserve(edit.newSize(original.size()));
    text += edit.head;
    text.append(original, edit.keepBegin, edit.keepEnd - edit.keepBegin);
    text += edit.insertion;
    text.append(original, edit.resumeAt);
    return zip.addData(name, text);
  }
  return addTextInPieces(zip, name, edit.newSize(sheet.spans.size), [&](const Piece& piece) {
    return writeStreamedWorksheetText(entry, edit, piece);
  });
}

Status writeArchive(const Workbook& workbook, const NewParts& newParts, ZipWriter& zip) {
  // Every part in ascending byte order of its name (the map's order): the content types and
  // the loaded worksheets written anew, every other part copied. The content types part is
  // written where its name sorts even when the package had none.
  bool contentTypesWritten = false;
  auto writeContentTypes = [&] {
    contentTypesWritten = true;
    return zip.addData(kContentTypesPart, newParts.contentTypes);
  };
  std::string scratch;
  for (const auto& [name, entry] : workbook.parts) {
    if (!contentTypesWritten && std::string_view(name) >= kContentTypesPart) {
      if (auto added = writeContentTypes(); !added) return added;
      if (name == kContentTypesPart) continue;
    }
    Status added;
    if (auto sheet = newParts.worksheets.find(name); sheet != newParts.worksheets.end()) {
      added = addWorksheet(zip, workbook, name, sheet->second);
    } else if (entry.method == zip_format::kMethodDeflate) {
      added = zip.addDeflated(name, entry.data, entry.crc32, entry.uncompressedSize);
    } else {
      if (auto extracted = extractZipEntry(entry, scratch); !extracted) return extracted;
      added = zip.addData(name, scratch);
    }
    if (!added) return added;
  }
  if (!contentTypesWritten) {
    if (auto added = writeContentTypes(); !added) return added;
  }
  return zip.finish();
}

}  // namespace

Status saveWorkbook(const Workbook& workbook) {
  if (workbook.path.size() > kMaxPathLength) {
    return fail("file path length exceeds maximum limit " + std::to_string(kMaxPathLength) +
                " characters");
  }
  std::string extension = extensionOf(workbook.path);
  const WorkbookType* type = nullptr;
  for (const auto& t : kWorkbookTypes) {
    if (t.extension == extension) type = &t;
  }
  if (type == nullptr) return fail("unsupported workbook file format");

  auto newParts = prepareNewParts(workbook, type->contentType);
  if (!newParts) return std::unexpected(newParts.error());

  auto file = FileReplacement::begin(workbook.file);
  if (!file) return std::unexpected(file.error());
  ZipWriter zip([&](std::span<const unsigned char> bytes) { return file->write(bytes); },
                kCompressionLevel);
  if (auto written = writeArchive(workbook, *newParts, zip); !written) return written;
  return file->commit();
}

Status closeWorkbook(Workbook& workbook) {
  workbook = Workbook{};
  return {};
}

}  // namespace xs
