#pragma once
// What every new sparkline group looks like, written out by hand once for the tests that
// compare written forms: the group's start tag and fixed appearance (everything before its
// sparklines), the groups' container and the URI of the extension entry that holds it.

#include <string>

namespace xs {

inline const std::string kGroupLook =
    R"(<x14:sparklineGroup type="line" displayEmptyCellsAs="gap">)"
    R"(<x14:colorSeries theme="4" tint="-0.499984740745262"></x14:colorSeries>)"
    R"(<x14:colorNegative theme="5"></x14:colorNegative>)"
    R"(<x14:colorAxis rgb="FF000000"></x14:colorAxis>)"
    R"(<x14:colorMarkers theme="4" tint="-0.499984740745262"></x14:colorMarkers>)"
    R"(<x14:colorFirst theme="4" tint="0.3999755851924192"></x14:colorFirst>)"
    R"(<x14:colorLast theme="4" tint="0.3999755851924192"></x14:colorLast>)"
    R"(<x14:colorHigh theme="4"></x14:colorHigh>)"
    R"(<x14:colorLow theme="4"></x14:colorLow>)";

inline const std::string kContainerStart =
    R"(<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)";

inline const std::string kSparklineUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";

}  // namespace xs
