#include "workbook/save.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "crypto/crypto_failures.h"
#include "files/file_replacement.h"
#include "files/locked_file.h"
#include "workbook/content_types.h"
#include "workbook/package_names.h"
#include "workbook/part_reader.h"
#include "workbook/worksheet_writer.h"
#include "zip/inflate_stream.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"
#include "zip/zlib_stream.h"

namespace xs {

namespace {

constexpr std::size_t kMaxPathLength = 207;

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
// A path whose extension names none of kWorkbookTypes: to the user the same fault as a file
// that holds no workbook, so it reads the same.
constexpr const char* kUnsupportedExtension = crypto_failures::kUnsupportedFormat;

// The extension of the path's last element, from its last "." on, in lower case.
std::string extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  return lowerAscii(last.substr(dot));
}

// Everything the save writes anew, prepared before the file is touched.
struct NewParts {
  std::string contentTypes;
  std::map<std::string_view, PreparedWorksheet> worksheets;
};

Result<NewParts> prepareNewParts(Run& run, const Workbook& workbook, std::string_view workbookContentType) {
  NewParts parts;
  // An entry open left for a lookup that didn't happen is checked before it is copied.
  if (auto checked = run.checkDeferred(); !checked) return std::unexpected(checked.error());
  // Read once a run: the sheet lookup has mostly read it already.
  const auto& contentTypes = readContentTypes(workbook);
  if (!contentTypes) return std::unexpected(contentTypes.error());
  parts.contentTypes = rewriteContentTypes(*contentTypes, workbookContentType);
  for (const auto& [name, sheet] : workbook.worksheets) {
    auto prepared = prepareWorksheet(workbook, name, sheet);
    if (!prepared) return std::unexpected(prepared.error());
    parts.worksheets.emplace(name, std::move(*prepared));
  }
  return parts;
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

namespace {

Status writeWorkbook(Run& run, const Workbook& workbook) {
  if (workbook.path.size() > kMaxPathLength) {
    return fail("file path length exceeds maximum limit " + std::to_string(kMaxPathLength) +
                " characters");
  }
  std::string extension = extensionOf(workbook.path);
  const WorkbookType* type = nullptr;
  for (const auto& t : kWorkbookTypes) {
    if (t.extension == extension) type = &t;
  }
  if (type == nullptr) return fail(kUnsupportedExtension);

  auto newParts = prepareNewParts(run, workbook, type->contentType);
  if (!newParts) return std::unexpected(newParts.error());

  auto file = FileReplacement::begin(workbook.file);
  if (!file) return std::unexpected(file.error());
  ZipWriter zip([&](std::span<const unsigned char> bytes) { return file->write(bytes); },
                kDeflateLevel);
  if (auto written = writeArchive(workbook, *newParts, zip); !written) return written;
  // The new file is written while the entries' checks may still run: it takes the file's
  // place only once they have passed, and is removed otherwise.
  if (auto checked = run.awaitChecks(); !checked) return checked;
  return file->commit();
}

}  // namespace

Status saveWorkbook(Run& run, const Workbook& workbook) {
  // A failing check is reported before whatever else failed, as at open.
  if (Status saved = writeWorkbook(run, workbook); !saved) return run.fail(std::move(saved.error()));
  return {};
}

Status closeWorkbook(Workbook& workbook) {
  workbook.worksheets.clear();
  workbook.parts.clear();
  workbook.sheets.clear();
  workbook.contentTypes.reset();
  workbook.archive.reset();
  workbook.file = LockedFile();
  return {};
}

}  // namespace xs
