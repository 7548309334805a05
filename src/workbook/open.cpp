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
#include "workbook/worksheet_reader.h"
#include "xml/xml.h"
#include "zip/entry_check.h"
#include "zip/inflate_stream.h"
#include "zip/zip_format.h"
#include "files/path.h"
#include "base/ascii.h"
#include "zip/zip_reader.h"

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
// The entry of the run's deferred part is left to the read that streams it anyway; where a
// later check fails, that entry is checked first, so the failure reported is the one a check
// of every entry in order reports.
// The checks share the run's threads where the entries' data is worth it. With inBackground
// they go on while the run does, and Run::awaitChecks reports their outcome; a failure of the
// size limit is reported at once.
Status checkEntries(Run& run, const Workbook& workbook, const std::vector<ZipEntry>& entries,
                    std::size_t deferred, EntryChecks when) {
  std::uint64_t total = 0;
  std::size_t withinLimit = entries.size();
  Status result;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (result = checkSizeLimit(total, entries[i]); !result) {
      withinLimit = i;
      break;
    }
  }
  std::size_t limit = run.threads().limit();
  if (when == EntryChecks::kInBackground) {
    // The checks run beside the read of the deferred part: a large one keeps a thread for
    // its inflate ahead.
    const bool ahead = deferred < entries.size() &&
                       entries[deferred].uncompressedSize >= StreamBounds::kInflateAheadMinimum;
    if (ahead && limit > 1) --limit;
  }
  const std::size_t workers = entryCheckWorkers(entries, withinLimit, deferred, limit);
  if (when == EntryChecks::kInBackground && result && workers > 1) {
    run.leaveChecks(BackgroundEntryChecks::start(entries, workbook.archive, withinLimit, deferred,
                                                 run.threads(), workers - 1));
    return {};
  }
  std::size_t failedAt = withinLimit;
  auto failed = checkZipEntries(entries, withinLimit, deferred, run.threads(), workers);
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

// The part whose entry's check open leaves to the caller's read of that part, or nullopt;
// asked once the sheet map is built.
std::optional<std::string> deferredPart(Run& run, const Workbook& workbook, const OpenOptions& options) {
  if (options.deferred == DeferredCheck::kLargestSheet) return largestSheetPart(workbook);
  if (options.targetSheet.empty()) return std::nullopt;
  return lookUpSheetToLoad(run, workbook, options.targetSheet);
}

// The file's bytes, decrypted where it is an encrypted package.
Status readArchive(Workbook& workbook, std::string_view path, FileAccess access) {
  const std::string cleaned = cleanPath(path);
  auto file = LockedFile::open(cleaned, cleaned, access);
  if (!file) return std::unexpected(file.error());
  workbook.file = std::move(*file);
  auto bytes = workbook.file.read();
  if (access == FileAccess::kReadOnly) workbook.file.unlock();
  if (!bytes) return std::unexpected(bytes.error());
  auto archive = std::make_shared<ByteBuffer>(std::move(*bytes));
  if (isCompoundFile(*archive)) {
    auto decrypted = decryptPackage(*archive);
    if (!decrypted) return std::unexpected(decrypted.error());
    // The package takes the place of the file's bytes, which are released first: two buffers
    // of about the package's size are the most held at once.
    *archive = ByteBuffer();
    appendBytes(*archive, *decrypted);
    workbook.decrypted = true;
  }
  workbook.archive = std::move(archive);
  return {};
}

// The index of the deferred part's entry, entries.size() for none: a stored entry is checked
// where it lies at open, as cheap as at its read.
std::size_t deferredEntry(Run& run, const Workbook& workbook, const std::vector<ZipEntry>& entries,
                          const OpenOptions& options) {
  auto part = deferredPart(run, workbook, options);
  if (!part) return entries.size();
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (partNameOf(entries[i].name) != *part) continue;
    if (entries[i].method != zip_format::kMethodDeflate) return entries.size();
    run.defer(*part, entries[i]);
    return i;
  }
  return entries.size();
}

Result<Workbook> openIn(Run& run, std::string_view path, const OpenOptions& options) {
  run.begin();
  Workbook workbook;
  workbook.path = std::string(path);
  if (auto read = readArchive(workbook, path, options.access); !read) return std::unexpected(read.error());
  auto entries = readZipDirectory(*workbook.archive);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) workbook.parts.insert_or_assign(partNameOf(entry.name), entry);

  // The sheet map, read once here; its failure is reported below, in the order of the checks.
  // The worksheet the caller looks up first is read whole by that lookup: its entry's check
  // waits for it.
  const Status mapped = buildSheetMap(workbook);
  const std::size_t deferred = mapped ? deferredEntry(run, workbook, *entries, options) : entries->size();
  if (auto checked = checkEntries(run, workbook, *entries, deferred, options.checks); !checked) {
    return std::unexpected(checked.error());
  }
  // Any failure from here on comes after the checks in the order of a check of every entry.
  if (auto checked = checkPart(workbook, "xl/calcChain.xml"); !checked) return run.fail(checked.error());
  if (!mapped) return run.fail(mapped.error());
  for (const char* part : {"xl/styles.xml", "xl/theme/theme1.xml"}) {
    if (auto checked = checkPart(workbook, part); !checked) return run.fail(checked.error());
  }
  return workbook;
}

}  // namespace

Result<Workbook> openWorkbook(Run& run, std::string_view path, const OpenOptions& options) {
  return openIn(run, path, options);
}

Result<Workbook> openWorkbookToList(Run& run, std::string_view path) {
  OpenOptions options;
  options.access = FileAccess::kReadOnly;
  options.deferred = DeferredCheck::kLargestSheet;
  return openIn(run, path, options);
}

}  // namespace xs
