#pragma once
// The opened package in memory, from openWorkbook to closeWorkbook.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/locked_file.h"
#include "xml/xml.h"
#include "zip/zip_reader.h"

namespace xs {

// A worksheet loaded by findWorksheet. Its text is held as read (decoded to UTF-8, Strict
// namespaces replaced) and never re-serialised: the save writes a new root start tag, the
// bytes between it and the extension list unchanged, the extension list, and the rest.
struct Worksheet {
  std::string partName;
  std::string xml;

  // The root element: its name as written, its start tag's byte span in xml, and whether
  // it was an empty-element tag (<worksheet/>), in which case there is no end tag.
  std::string rootName;
  std::size_t rootStartBegin = 0;
  std::size_t rootStartEnd = 0;
  bool rootIsEmpty = false;
  // The byte offset of the root end tag ("</worksheet>") in xml; rootStartEnd when empty.
  std::size_t rootEndBegin = 0;

  // The root's attributes as written, in order; extended by declareX14.
  std::vector<XmlAttribute> rootAttributes;

  // The prefix the worksheet uses for the SpreadsheetML main namespace ("" when it is the
  // default namespace): the tool writes extLst and ext with it.
  std::string spreadsheetPrefix;

  // The extension list (the root's child extLst): the span of the whole element in xml when
  // there is one, and its raw content. nullopt content means the worksheet has no extension
  // list and none was added.
  bool hasExtLst = false;
  std::size_t extLstBegin = 0;
  std::size_t extLstEnd = 0;
  std::optional<std::string> extLstContent;
  // The start and end tags the save writes around the content: the original ones where the
  // worksheet had an extension list, else new ones with the SpreadsheetML prefix.
  std::string extLstOpen;
  std::string extLstClose;

  // Whether the root has one of the children sheetPr, drawing, hyperlinks, picture or
  // tableParts, which the save answers by declaring the relationships prefix r.
  bool usesRelationships = false;
};

struct Workbook {
  std::string path;  // exactly as the caller gave it; the save checks its extension and length
  // The file's bytes (decrypted when the file was encrypted); every entry points into it.
  std::vector<unsigned char> archive;
  // Whether archive holds the decrypted package rather than the file's own bytes.
  bool decrypted = false;
  // Parts by part name ("xl/workbook.xml"), each the archive entry it came from.
  std::map<std::string, ZipEntry> parts;
  // The sheet map in workbook order: sheet name as written, worksheet part name.
  std::vector<std::pair<std::string, std::string>> sheets;
  // Worksheets loaded by findWorksheet, by part name.
  std::map<std::string, Worksheet> worksheets;
  // The file the workbook was read from, open and locked until the workbook is closed; the
  // save replaces exactly this file.
  LockedFile file;
};

}  // namespace xs
