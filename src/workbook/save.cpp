#include "workbook/save.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/content_types.h"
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

// The parts written anew, by name; every other part is copied from the archive.
using NewParts = std::vector<std::pair<std::string, std::string>>;

Result<NewParts> prepareNewParts(const Workbook& workbook, std::string_view workbookContentType) {
  NewParts parts;
  auto contentTypesText = readPartText(workbook, kContentTypesPart);
  if (!contentTypesText) return std::unexpected(contentTypesText.error());
  auto contentTypes = rewriteContentTypes(*contentTypesText, workbookContentType);
  if (!contentTypes) return std::unexpected(contentTypes.error());
  parts.emplace_back(kContentTypesPart, std::move(*contentTypes));
  for (const auto& [name, sheet] : workbook.worksheets) parts.emplace_back(name, writeWorksheet(sheet));
  return parts;
}

Status writeArchive(const Workbook& workbook, const NewParts& newParts, ZipWriter& zip) {
  // Part names in ascending byte order: the copied parts and the new ones merged.
  std::vector<std::pair<std::string_view, const std::string*>> order;
  order.reserve(workbook.parts.size() + newParts.size());
  for (const auto& [name, entry] : workbook.parts) order.emplace_back(name, nullptr);
  for (const auto& [name, text] : newParts) {
    auto at = std::lower_bound(order.begin(), order.end(), std::string_view(name),
                               [](const auto& item, std::string_view n) { return item.first < n; });
    if (at != order.end() && at->first == name) {
      at->second = &text;
    } else {
      order.insert(at, {name, &text});
    }
  }

  std::string scratch;
  for (const auto& [name, text] : order) {
    Status added;
    if (text != nullptr) {
      added = zip.addData(name, *text);
    } else {
      const ZipEntry& entry = workbook.parts.find(std::string(name))->second;
      if (entry.method == 8) {
        added = zip.addDeflated(name, entry.data, entry.crc32, entry.uncompressedSize);
      } else {
        if (auto extracted = extractZipEntry(entry, scratch); !extracted) return extracted;
        added = zip.addData(name, scratch);
      }
    }
    if (!added) return added;
  }
  return zip.finish();
}

}  // namespace

Status saveWorkbook(Workbook& workbook) {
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
