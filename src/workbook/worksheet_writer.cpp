#include "workbook/worksheet_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/package_names.h"
#include "workbook/worksheet_reader.h"
#include "xml/xml.h"
#include "xml/xml_escape.h"
#include "zip/deflate_stream.h"
#include "zip/inflate_stream.h"
#include "zip/splice_keep.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zlib_stream.h"

namespace xs {

namespace {

// Whether the root binds the namespace under some prefix, as written.
bool bindsNamespace(const std::vector<XmlAttribute>& attributes, std::string_view name) {
  return std::ranges::any_of(attributes, [&](const XmlAttribute& a) { return a.prefix == "xmlns" && a.value == name; });
}

// Declaring r brings mc along, unless a prefix of the root's own already stands for that
// namespace: a second one would say the same twice.
void appendRootStartTag(std::string& out, const Worksheet& sheet) {
  std::vector<XmlAttribute> attributes = sheet.rootAttributes;
  if (sheet.usesRelationships && declareNamespace(attributes, "r", kRelationshipsNamespace) &&
      !bindsNamespace(attributes, kMarkupCompatibilityNamespace)) {
    declareNamespace(attributes, "mc", kMarkupCompatibilityNamespace);
  }
  out += '<';
  out += sheet.rootName;
  for (const auto& a : attributes) appendAttribute(out, a.prefix, a.localName, a.value);
  out += '>';
}

// The extension list's tags around its content, which the edit refers to where it stands.
void planExtensionList(WorksheetEdit& edit, const Worksheet& sheet) {
  if (!sheet.extLstContent) return;
  edit.listContent = *sheet.extLstContent;
  if (sheet.spans.hasExtLst) {
    edit.insertionStart = sheet.extLstOpen;
    edit.insertionEnd = sheet.extLstClose;
    return;
  }
  // A new list, with the prefix the worksheet gives the SpreadsheetML namespace.
  const std::string name = sheet.spreadsheetPrefix.empty() ? "extLst" : sheet.spreadsheetPrefix + ":extLst";
  edit.insertionStart = "<" + name + ">";
  edit.insertionEnd = "</" + name + ">";
}

// A streamed worksheet up to this size whose compressed stream can't be reused is inflated
// whole and compressed in one call, as a held one is.
constexpr std::uint64_t kSmallWorksheet = std::uint64_t{4} << 20;

using Piece = std::function<Status(std::string_view)>;

// Hands the new text of a streamed worksheet to piece, in order, inflating its original
// text once more through a window.
Status writeStreamedWorksheetText(const ZipEntry& entry, const WorksheetEdit& edit,
                                  const Piece& piece) {
  if (auto written = piece(edit.head); !written) return written;
  // Left uninitialised: only the pages the inflater writes are touched.
  // The original text is inflated again through the window of every piecewise read.
  const std::size_t windowSize = nextPieceSize(kInflateWindow, entry.uncompressedSize);
  std::unique_ptr<unsigned char[]> windowBytes(new unsigned char[windowSize]);
  const std::span<unsigned char> window(windowBytes.get(), windowSize);
  bool inserted = false;
  auto insert = [&]() -> Status {
    inserted = true;
    for (std::string_view part : edit.insertion()) {
      if (part.empty()) continue;
      if (auto written = piece(part); !written) return written;
    }
    return {};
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
  auto read = inflateThroughWindow(entry, window, [&](std::string_view bytes, std::uint64_t begin) -> Result<bool> {
    if (auto e = emit(bytes, begin, edit.keepBegin, edit.keepEnd); !e) return std::unexpected(e.error());
    if (!inserted && begin + bytes.size() >= edit.keepEnd) {
      if (auto i = insert(); !i) return std::unexpected(i.error());
    }
    if (auto e = emit(bytes, begin, edit.resumeAt, UINT64_MAX); !e) return std::unexpected(e.error());
    return true;
  });
  if (!read) return read;
  if (!inserted) return insert();
  return {};
}

// Adds an entry for a text given in pieces (produce calls piece for each, in order), compressed
// as it goes; its CRC is taken over the same pieces, so the text is produced once.
Status addTextInPieces(ZipWriter& zip, std::string_view name, std::uint64_t size,
                       const std::function<Status(const Piece&)>& produce) {
  return zip.addStreamedDeflate(name, size, [&](const ZipWriter::Sink& sink) -> Result<std::uint32_t> {
    auto deflater = DeflateWriter::open(sink, kDeflateLevel);
    if (!deflater) return std::unexpected(deflater.error());
    std::uint32_t crc = 0;
    if (auto written = produce([&](std::string_view p) {
          crc = crc32Update(crc, p);
          return deflater->write(p);
        });
        !written) {
      return std::unexpected(written.error());
    }
    if (auto finished = deflater->finish(); !finished) return std::unexpected(finished.error());
    return crc;
  });
}

// The original text that the splice's tail is made of: from tailBegin to the end.
struct OriginalTail {
  std::uint64_t begin = 0;
  std::string text;
};

// Where the stream did not keep the tail (a text between two tags longer than its bound, say),
// it is inflated once more through a window, up to the same bound: one inflate costs a
// fraction of compressing the whole text anew. It begins where the reader's would have for a
// limit at the kept text's end. nullopt where it is longer than that bound.
Result<std::optional<OriginalTail>> inflateOriginalTail(const ZipEntry& entry, const StreamedText& kept,
                                                        std::uint64_t keepEnd) {
  OriginalTail tail;
  tail.begin = spliceTailStart(kept.blocks, keepEnd);
  if (entry.uncompressedSize - tail.begin > StreamBounds{}.tailKept) return std::optional<OriginalTail>();
  tail.text.reserve(static_cast<std::size_t>(entry.uncompressedSize - tail.begin));
  std::unique_ptr<unsigned char[]> windowBytes(new unsigned char[kInflateWindow]);
  auto read = inflateThroughWindow(entry, std::span<unsigned char>(windowBytes.get(), kInflateWindow),
                                   [&](std::string_view bytes, std::uint64_t begin) -> Result<bool> {
                                     if (begin + bytes.size() > tail.begin) {
                                       tail.text.append(bytes.substr(tail.begin > begin ? tail.begin - begin : 0));
                                     }
                                     return true;
                                   });
  if (!read) return std::unexpected(read.error());
  return std::optional<OriginalTail>(std::move(tail));
}

// Reuses the compressed stream of a streamed worksheet: nullopt when that can't be done.
Result<std::optional<DeflateSplice>> planSplice(const ZipEntry& entry, const Worksheet& sheet,
                                                const WorksheetEdit& edit) {
  const StreamedText& kept = *sheet.streamed;
  if (entry.method != zip_format::kMethodDeflate || kept.blocks.size() < 2) return std::optional<DeflateSplice>();
  std::optional<OriginalTail> inflated;
  if (!kept.tailKept) {
    auto tail = inflateOriginalTail(entry, kept, edit.keepEnd);
    if (!tail) return std::unexpected(tail.error());
    inflated = std::move(*tail);
    if (!inflated) return std::optional<DeflateSplice>();
  }
  const std::uint64_t tailBegin = inflated ? inflated->begin : kept.tailBegin;
  const std::string_view tail = inflated ? std::string_view(inflated->text) : std::string_view(kept.tail);
  if (tailBegin > edit.keepEnd || tailBegin > edit.resumeAt) return std::optional<DeflateSplice>();
  const auto insertion = edit.insertion();
  const std::array<std::string_view, 4> suffix{insertion[0], insertion[1], insertion[2],
                                               tail.substr(edit.resumeAt - tailBegin)};
  DeflateSpliceInput input{
      .stream = entry.data,
      .originalSize = entry.uncompressedSize,
      .originalCrc = entry.crc32,
      .blocks = kept.blocks,
      .keepBegin = edit.keepBegin,
      .keepEnd = edit.keepEnd,
      .headOriginal = kept.head,
      .tailOriginalBegin = tailBegin,
      .tailOriginal = tail,
      .newPrefix = edit.head,
      .newSuffix = suffix,
      // The block starts and their CRCs were recorded by the open's inflate of this entry,
      // which checked the whole text against the entry's CRC.
      .blocksChecked = true,
  };
  return planDeflateSplice(input);
}

}  // namespace

WorksheetEdit planWorksheetEdit(const Worksheet& sheet) {
  const WorksheetSpans& spans = sheet.spans;
  WorksheetEdit edit;
  edit.head = kXmlDeclaration;
  appendRootStartTag(edit.head, sheet);
  edit.keepBegin = spans.rootStartEnd;
  planExtensionList(edit, sheet);
  if (spans.rootIsEmpty) {
    edit.keepEnd = spans.rootStartEnd;
    edit.insertionEnd += "</";
    edit.insertionEnd += sheet.rootName;
    edit.insertionEnd += '>';
    edit.resumeAt = spans.rootStartEnd;
  } else if (spans.hasExtLst) {
    edit.keepEnd = spans.extLstBegin;
    edit.resumeAt = spans.extLstEnd;
  } else {
    edit.keepEnd = spans.rootEndBegin;
    edit.resumeAt = spans.rootEndBegin;
  }
  return edit;
}

Status writeWorksheetText(const Worksheet& sheet, const WorksheetEdit& edit,
                          const std::function<Status(std::string_view)>& piece) {
  const std::string_view xml = sheet.xml;
  const auto insertion = edit.insertion();
  for (std::string_view part : {std::string_view(edit.head), xml.substr(edit.keepBegin, edit.keepEnd - edit.keepBegin),
                                insertion[0], insertion[1], insertion[2], xml.substr(edit.resumeAt)}) {
    if (part.empty()) continue;
    if (auto written = piece(part); !written) return written;
  }
  return {};
}

Result<PreparedWorksheet> prepareWorksheet(const Workbook& workbook, std::string_view name,
                                           const Worksheet& sheet) {
  PreparedWorksheet prepared{&sheet, planWorksheetEdit(sheet), std::nullopt};
  if (sheet.streamed) {
    const ZipEntry& entry = workbook.parts.find(std::string(name))->second;
    auto splice = planSplice(entry, sheet, prepared.edit);
    if (!splice) return std::unexpected(splice.error());
    prepared.splice = std::move(*splice);
  }
  return prepared;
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
  if (sheet.spans.size <= kSmallWorksheet && edit.listContent.size() <= kSmallWorksheet) {
    // A small text is cheaper to inflate whole and compress in one call.
    std::string original, text;
    if (auto extracted = extractZipEntry(entry, original); !extracted) return extracted;
    text.reserve(edit.newSize(original.size()));
    text += edit.head;
    text.append(original, edit.keepBegin, edit.keepEnd - edit.keepBegin);
    for (std::string_view part : edit.insertion()) text += part;
    text.append(original, edit.resumeAt);
    return zip.addData(name, text);
  }
  return addTextInPieces(zip, name, edit.newSize(sheet.spans.size), [&](const Piece& piece) {
    return writeStreamedWorksheetText(entry, edit, piece);
  });
}

}  // namespace xs
