#include "workbook/open.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "crypto/decryption.h"
#include "files/locked_file.h"
#include "workbook/package_names.h"
#include "workbook/part_reader.h"
#include "workbook/find.h"
#include "xml/xml.h"
#include "zip/entry_check.h"
#include "zip/inflate_stream.h"
#include "zip/zip_format.h"
#include "files/path.h"
#include "base/ascii.h"
#include "zip/zip_reader.h"
#include "base/worker_threads.h"

namespace xs {

namespace {

// The limit on the total declared uncompressed size of the archive's entries.
constexpr std::uint64_t kUnzipSizeLimit = 16777216000;

// The part name under which an archive entry is held: backslashes become "/", and the
// content-types and shared-strings parts get their usual letter case.
std::string partNameOf(std::string_view entryName) {
  std::string name(entryName);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::string lower = lowerAscii(name);
  if (lower == lowerAscii(kContentTypesPart)) return std::string(kContentTypesPart);
  if (lower == "xl/sharedstrings.xml") return "xl/sharedStrings.xml";
  return name;
}

// Relationships of one relationships part: Id → Target, and Type → Target.
class RelationshipsReader : public XmlHandler {
 public:
  struct Relationship {
    std::string id, type, target;
  };
  std::vector<Relationship> relationships;

  void onStart(const XmlTag& tag) override {
    if (tag.depth != 1 || tag.localName() != "Relationship") return;
    Relationship r;
    if (const char* v = tag.attribute("Id")) r.id = v;
    if (const char* v = tag.attribute("Type")) r.type = v;
    if (const char* v = tag.attribute("Target")) r.target = v;
    relationships.push_back(std::move(r));
  }
};

// The workbook part's sheets: name and relationship id, in order.
class SheetsReader : public XmlHandler {
 public:
  struct Sheet {
    std::string name, relationshipId;
  };
  std::vector<Sheet> sheets;

  void onStart(const XmlTag& tag) override {
    // Namespace declarations seen so far: the relationship id is the attribute id in the
    // relationships namespace, whatever prefix the producer gave it.
    for (std::size_t i = 0; i < tag.attributeCount(); ++i) {
      auto name = splitXmlName(tag.attributeName(i));
      if (name.prefix == "xmlns" && tag.attributeValue(i) == kRelationshipsNamespace) {
        relationshipsPrefix_ = std::string(name.localName) + ":id";
      }
    }
    if (tag.depth == 1) inSheets_ = tag.localName() == "sheets";
    if (tag.depth != 2 || !inSheets_ || tag.localName() != "sheet") return;
    Sheet sheet;
    if (const char* v = tag.attribute("name")) sheet.name = v;
    const char* id = tag.attribute(relationshipsPrefix_);
    if (id == nullptr) id = tag.attribute("r:id");
    if (id != nullptr) sheet.relationshipId = id;
    sheets.push_back(std::move(sheet));
  }

 private:
  bool inSheets_ = false;
  std::string relationshipsPrefix_ = "r:id";
};

Result<std::vector<RelationshipsReader::Relationship>> readRelationships(
    const Workbook& workbook, std::string_view partName) {
  auto text = readPartText(workbook, partName);
  if (!text) return std::unexpected(text.error());
  RelationshipsReader reader;
  if (auto parsed = parsePartText(*text, reader); !parsed) return std::unexpected(parsed.error());
  return std::move(reader.relationships);
}

// The relationships part of a part D/B is D/_rels/B.rels.
std::string relationshipsPartOf(std::string_view partName) {
  auto slash = partName.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(partName) + ".rels";
  return std::string(partName.substr(0, slash)) + "/_rels/" +
         std::string(partName.substr(slash + 1)) + ".rels";
}

std::string resolveTarget(std::string_view workbookPart, std::string_view target) {
  std::string resolved;
  if (target.starts_with('/')) {
    resolved = cleanPath(target);
  } else {
    auto slash = workbookPart.rfind('/');
    std::string directory(slash == std::string_view::npos ? "" : workbookPart.substr(0, slash));
    resolved = cleanPath(directory + "/" + std::string(target));
    for (char& c : resolved) {
      if (c == '\\') c = '/';
    }
  }
  if (resolved.starts_with('/')) resolved.erase(0, 1);
  return resolved;
}

Status checkSizeLimit(std::uint64_t& total, const ZipEntry& entry) {
  total += entry.uncompressedSize;
  if (total > kUnzipSizeLimit || total < entry.uncompressedSize) {
    return fail("unzip size exceeds the " + std::to_string(kUnzipSizeLimit) + " bytes limit");
  }
  return {};
}

// Every entry is inflated once here, so that a damaged archive is refused at open: the
// entries before the first one that takes the total declared size over the limit, in
// directory order.
// The entry of workbook.uncheckedPart is left to the worksheet lookup that streams it anyway;
// where a later check fails, that entry is checked first, so the failure reported is the one
// a check of every entry in order reports.
// The checks share the workbook's workers where the entries' data is worth it. With
// inBackground they go on while the run does (all but one of the workers), and
// awaitEntryChecks reports their outcome; a failure of the size limit is reported at once.
Status checkEntries(Workbook& workbook, const std::vector<ZipEntry>& entries, std::size_t deferred,
                    EntryChecks when) {
  std::uint64_t total = 0;
  std::size_t withinLimit = entries.size();
  Status result;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (result = checkSizeLimit(total, entries[i]); !result) {
      withinLimit = i;
      break;
    }
  }
  const std::size_t workers = entryCheckWorkers(entries, withinLimit, deferred, workbook.workers);
  if (when == EntryChecks::kInBackground && result && workers > 1) {
    auto started = BackgroundEntryChecks::start(entries, withinLimit, deferred, workers - 1);
    if (!started) return std::unexpected(started.error());
    workbook.pendingChecks = std::move(*started);
    return {};
  }
  std::size_t failedAt = withinLimit;
  auto failed = checkZipEntries(entries, withinLimit, deferred, workers);
  if (!failed) return std::unexpected(failed.error());
  if (*failed) {
    failedAt = (*failed)->index;
    result = std::unexpected(std::move((*failed)->failure));
  }
  if (!result && deferred < failedAt) {
    if (auto first = checkZipEntry(entries[deferred]); !first) return first;
  }
  return result;
}

Status buildSheetMap(Workbook& workbook) {
  auto packageRelationships = readRelationships(workbook, "_rels/.rels");
  if (!packageRelationships) return std::unexpected(packageRelationships.error());
  std::string workbookPart;
  for (const auto& r : *packageRelationships) {
    if (r.type == kOfficeDocumentRelationship) {
      workbookPart = r.target.starts_with('/') ? r.target.substr(1) : r.target;
      break;
    }
  }
  if (workbookPart.empty()) return {};

  auto workbookText = readPartText(workbook, workbookPart);
  if (!workbookText) return std::unexpected(workbookText.error());
  if (workbookText->empty()) return {};
  SheetsReader sheets;
  if (auto parsed = parsePartText(*workbookText, sheets); !parsed) {
    return std::unexpected(parsed.error());
  }
  auto relationships = readRelationships(workbook, relationshipsPartOf(workbookPart));
  if (!relationships) return std::unexpected(relationships.error());

  for (const auto& sheet : sheets.sheets) {
    for (const auto& r : *relationships) {
      if (r.id != sheet.relationshipId) continue;
      std::string part = resolveTarget(workbookPart, r.target);
      if (workbook.parts.contains(part)) workbook.sheets.emplace_back(sheet.name, std::move(part));
    }
  }
  return {};
}

// The part whose entry's check open leaves to the caller's read of that part, or nullopt;
// asked once the sheet map is built.
using DeferredPart = std::function<std::optional<std::string>(Workbook&)>;

// The largest part of the sheet map, which the listing reads anyway where it is a worksheet.
std::optional<std::string> largestSheetPart(const Workbook& workbook) {
  const std::string* largest = nullptr;
  std::uint64_t size = 0;
  for (const auto& [name, part] : workbook.sheets) {
    const std::uint64_t partSize = workbook.parts.at(part).uncompressedSize;
    if (largest == nullptr || partSize > size) {
      largest = &part;
      size = partSize;
    }
  }
  if (largest == nullptr) return std::nullopt;
  return *largest;
}

Result<Workbook> openDeferring(std::string_view path, FileAccess access, std::size_t workers, EntryChecks when,
                                const DeferredPart& deferredPart) {
  Workbook workbook;
  workbook.path = std::string(path);
  workbook.workers = workersFor(workers);
  const std::string cleaned = cleanPath(path);
  auto file = LockedFile::open(cleaned, cleaned, access);
  if (!file) return std::unexpected(file.error());
  workbook.file = std::move(*file);
  auto bytes = workbook.file.read();
  if (access == FileAccess::kReadOnly) workbook.file.unlock();
  if (!bytes) return std::unexpected(bytes.error());
  workbook.archive = std::move(*bytes);

  if (isCompoundFile(workbook.archive)) {
    auto decrypted = decryptPackage(workbook.archive);
    if (!decrypted) return std::unexpected(decrypted.error());
    // The package takes the place of the file's bytes, which are released first: two buffers
    // of about the package's size are the most held at once.
    workbook.archive = ByteBuffer();
    appendBytes(workbook.archive, *decrypted);
    workbook.decrypted = true;
  }

  auto entries = readZipDirectory(workbook.archive);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) workbook.parts.insert_or_assign(partNameOf(entry.name), entry);

  // The sheet map, read once here; its failure is reported below, in the order of the checks.
  // The worksheet the caller looks up first is read whole by that lookup: its entry's check
  // waits for it.
  const Status mapped = buildSheetMap(workbook);
  std::size_t deferred = entries->size();
  if (mapped) {
    if (auto part = deferredPart(workbook)) {
      for (std::size_t i = entries->size(); i-- > 0;) {
        if (partNameOf((*entries)[i].name) == *part) {
          deferred = (*entries)[i].method == zip_format::kMethodDeflate ? i : entries->size();
          break;
        }
      }
      if (deferred < entries->size()) workbook.uncheckedPart = *part;
    }
  }

  // Any failure from here on comes after the deferred entry's own check in the order of a
  // check of every entry.
  auto deferredFirst = [&](Failure failure) -> std::unexpected<Failure> {
    if (auto checked = awaitEntryChecks(workbook); !checked) return std::unexpected(checked.error());
    if (!workbook.uncheckedPart.empty()) {
      if (auto checked = checkZipEntry((*entries)[deferred]); !checked) return std::unexpected(checked.error());
    }
    return std::unexpected(std::move(failure));
  };
  if (auto checked = checkEntries(workbook, *entries, deferred, when); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = checkPart(workbook, "xl/calcChain.xml"); !checked) {
    return deferredFirst(checked.error());
  }
  if (!mapped) return deferredFirst(mapped.error());
  for (const char* part : {"xl/styles.xml", "xl/theme/theme1.xml"}) {
    if (auto checked = checkPart(workbook, part); !checked) return deferredFirst(checked.error());
  }
  return workbook;
}

}  // namespace

Result<Workbook> openWorkbook(std::string_view path, std::string_view targetSheet,
                              FileAccess access, std::size_t workers, EntryChecks when) {
  return openDeferring(path, access, workers, when, [targetSheet](Workbook& workbook) -> std::optional<std::string> {
    if (targetSheet.empty()) return std::nullopt;
    return lookUpSheetToLoad(workbook, targetSheet);
  });
}

Result<Workbook> openWorkbookToList(std::string_view path) {
  return openDeferring(path, FileAccess::kReadOnly, 0, EntryChecks::kAtOpen, largestSheetPart);
}

Status awaitEntryChecks(const Workbook& workbook) {
  if (!workbook.pendingChecks) return {};
  auto failed = workbook.pendingChecks->wait();
  if (!failed) return std::unexpected(failed.error());
  if (*failed) return std::unexpected((*failed)->failure);
  return {};
}

Status checkUncheckedPart(const Workbook& workbook) {
  auto unchecked = workbook.parts.find(workbook.uncheckedPart);
  if (unchecked == workbook.parts.end()) return {};
  return checkZipEntry(unchecked->second);
}

}  // namespace xs
