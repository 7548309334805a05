/*
 * Turns a request into group XML, merges that into a worksheet's extension list and declares x14
 * on the root. The form that takes a sheet name finds the worksheet, then leaves the editing to
 * the other.
 */
#include "sparkline/add_group.h"

#include <optional>
#include <string>
#include <utility>

#include "sparkline/extension_list.h"
#include "sparkline/group_xml.h"
#include "sparkline/x14_declaration.h"
#include "workbook/find.h"

namespace xs {

Status addSparklineGroup(Run& run, Workbook& workbook, std::string_view sheetName,
                         const SparklineRequest& request) {
  auto worksheet = findWorksheet(run, workbook, sheetName);
  if (!worksheet) return std::unexpected(worksheet.error());
  // The editing function has no run, so its failure is passed to the run here; the lookup was
  // given the run, and its error goes back as it is.
  if (auto added = addSparklineGroupToWorksheet(**worksheet, request); !added) return run.fail(added.error());
  return {};
}

Status addSparklineGroupToWorksheet(Worksheet& worksheet, const SparklineRequest& request) {
  auto group = sparklineGroupXml(request);
  if (!group) return std::unexpected(group.error());
  auto extensionList =
      mergedExtensionList(worksheet.extLstContent, *group, worksheet.spreadsheetPrefix);
  if (!extensionList) return std::unexpected(extensionList.error());

  // Everything that can fail is done: commit.
  worksheet.extLstContent = std::move(*extensionList);
  declareX14(worksheet.rootAttributes);
  return {};
}

}  // namespace xs
