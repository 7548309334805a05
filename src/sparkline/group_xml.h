#pragma once
// The written form of one sparkline group with the tool's fixed appearance, and the
// container element that holds the groups inside the sparkline ext entry.

#include <string>
#include <string_view>

#include "sparkline/request.h"
#include "base/failure.h"

namespace xs {

// <x14:sparklineGroups xmlns:xm="..."> with the xm namespace; the container's attributes are
// always exactly this one declaration.
std::string_view sparklineGroupsStartTag();
inline constexpr std::string_view kSparklineGroupsEndTag = "</x14:sparklineGroups>";

// The x14:sparklineGroup element for the request: no white space, no empty-element tags.
// Fails when the request's two lists differ in length.
[[nodiscard]] Result<std::string> sparklineGroupXml(const SparklineRequest& request);

}  // namespace xs
