#pragma once
// Namespace names and the extension uri of the sparkline group, each written once here.

#include <string_view>

#include "workbook/package_names.h"

namespace xs {

namespace ns {

// SpreadsheetML 2009/9 main, bound to the prefix x14; declared on the worksheet root.
inline constexpr std::string_view kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
// The Excel 2006 main namespace, bound to the prefix xm; declared on the group container.
inline constexpr std::string_view kXm = "http://schemas.microsoft.com/office/excel/2006/main";
// ECMA-376 Markup Compatibility and Extensibility, bound to the prefix mc.
inline constexpr std::string_view kMc = kMarkupCompatibilityNamespace;

}  // namespace ns

// The uri of the ext element that holds the worksheet's sparkline groups.
inline constexpr std::string_view kSparklineExtensionUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";

}  // namespace xs
