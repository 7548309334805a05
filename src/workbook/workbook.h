#pragma once
// The opened package in memory, from openWorkbook to closeWorkbook.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/failure.h"
#include "files/locked_file.h"
#include "workbook/content_type_entries.h"
#include "xml/xml.h"
#include "zip/inflate_stream.h"
#include "zip/zip_reader.h"

namespace xs {

// Where a worksheet's text changes at the save, as byte offsets into the text as read.
// Invariants, once the text has been scanned (size = the text's size):
//   rootStartBegin < rootStartEnd <= rootEndBegin <= size;
//   rootIsEmpty implies rootEndBegin == rootStartEnd (an empty-element root has no end tag);
//   hasExtLst implies rootStartEnd <= extLstBegin < extLstEnd <= rootEndBegin;
//   without hasExtLst, extLstBegin == extLstEnd == 0.
// An empty part has all of them 0 and rootIsEmpty set: the save gives it a root of its own.
struct WorksheetSpans {
  std::uint64_t size = 0;
  // The root start tag, and whether it was an empty-element tag (<worksheet/>).
  std::uint64_t rootStartBegin = 0;
  std::uint64_t rootStartEnd = 0;
  bool rootIsEmpty = false;
  // The root end tag's first byte ("</worksheet>").
  std::uint64_t rootEndBegin = 0;
  // The extension list (the root's last child extLst), the whole element.
  bool hasExtLst = false;
  std::uint64_t extLstBegin = 0;
  std::uint64_t extLstEnd = 0;
};

// A worksheet text that was checked while it streamed and is not held: what reusing its
// compressed stream at the save needs. The entry stays in Workbook::parts.
struct StreamedText {
  // Every Deflate block start of the entry's data, in order, the first at {0, 0}; empty for
  // a stored entry.
  std::vector<DeflateBlockStart> blocks;
  // The original text [0, head.size()): up to a byte-aligned block start at least 32 KiB
  // after the root start tag, or less where that was too far.
  std::string head;
  // The original text [tailBegin, size), beginning 32 KiB before the last block start that
  // lies at least 32 KiB before the last one at or before the extension list (or the root end
  // tag), so that the save can decode from that earlier block start across the junction;
  // empty with tailKept false where that was longer than 16 MiB.
  std::uint64_t tailBegin = 0;
  std::string tail;
  bool tailKept = false;
  // Whether the rows and cells were checked by the fast check of plain content rather than by
  // the parser (told for tests and diagnostics; the findings are the same).
  bool contentScanned = false;
};

// A worksheet loaded by findWorksheet. Its text is never re-serialised: the save writes a new
// root start tag, the bytes between it and the extension list unchanged, the extension list,
// and the rest. A UTF-8 text that needs no Strict namespace replacement (almost every one) is
// checked while it streams and not held (streamed); any other is held in xml, decoded to
// UTF-8 with Strict namespaces replaced.
struct Worksheet {
  std::string partName;
  std::string xml;  // empty when streamed
  std::optional<StreamedText> streamed;

  std::string rootName;  // as written
  WorksheetSpans spans;

  // The root's attributes as written, in order; extended by declareX14.
  std::vector<XmlAttribute> rootAttributes;

  // The prefix the worksheet uses for the SpreadsheetML main namespace ("" when it is the
  // default namespace): the tool writes extLst and ext with it.
  std::string spreadsheetPrefix;

  // The extension list's raw content; nullopt means the worksheet has no extension list and
  // none was added.
  std::optional<std::string> extLstContent;
  // The start and end tags of the worksheet's extension list as written (an empty-element tag
  // as a start and an end tag); empty where it had none, and the writer makes new ones.
  std::string extLstOpen;
  std::string extLstClose;

  // Whether the root has one of the children sheetPr, drawing, hyperlinks, picture or
  // tableParts, which the save answers by declaring the relationships prefix r.
  bool usesRelationships = false;
};

// The record of an opened package: its bytes, its entries, its sheet map and the worksheets
// loaded from it. What a run does with it (the checks left running, the entry left unchecked,
// the thread budget) is the run's (workbook/run.h). Not assignable: the checks a run leaves
// running read the bytes, which they hold themselves (archive is shared), and a workbook is
// never replaced in place.
struct Workbook {
  Workbook() = default;
  Workbook(Workbook&&) = default;
  Workbook& operator=(Workbook&&) = delete;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  std::string path;  // exactly as the caller gave it; the save checks its extension and length
  // The file's bytes (decrypted when the file was encrypted); every entry points into them.
  std::shared_ptr<const ByteBuffer> archive;
  // Whether archive holds the decrypted package rather than the file's own bytes.
  bool decrypted = false;
  // Parts by part name ("xl/workbook.xml"), each the archive entry it came from.
  std::map<std::string, ZipEntry> parts;
  // The sheet map in workbook order: sheet name as written, worksheet part name.
  std::vector<std::pair<std::string, std::string>> sheets;
  // The content-types part as readContentTypes read it the first time, or its failure.
  mutable std::optional<Result<ContentTypes>> contentTypes;
  // Worksheets loaded by findWorksheet, by part name.
  std::map<std::string, Worksheet> worksheets;
  // The file the workbook was read from, open and locked until the workbook is closed; the
  // save replaces exactly this file.
  LockedFile file;
};

}  // namespace xs
