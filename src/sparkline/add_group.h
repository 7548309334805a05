#pragma once
// Adds one sparkline group to a worksheet of an opened workbook.

#include <string_view>

#include "sparkline/request.h"
#include "base/failure.h"
#include "workbook/run.h"
#include "workbook/workbook.h"

namespace xs {

// Finds the worksheet by its sheet name and adds the group to it. The lookup's failures come
// before any check of the request, and all of them in the run's order.
[[nodiscard]] Status addSparklineGroup(Run& run, Workbook& workbook, std::string_view sheetName,
                                       const SparklineRequest& request);

// Adds the group to a loaded worksheet: its extension list gets the group (in a new or the
// existing sparkline entry, the entries put in order) and its root declares x14. A failure
// leaves the extension list and the root attributes as they were.
[[nodiscard]] Status addSparklineGroupToWorksheet(Worksheet& worksheet,
                                                  const SparklineRequest& request);

}  // namespace xs
