#include "sparkline/group_xml.h"

#include <cstddef>
#include <vector>

#include "sparkline/namespaces.h"
#include "sparkline/sparkline_failures.h"
#include "xml/xml_escape.h"

namespace xs {

namespace {

// One colour child of the group; an attribute is written only when set. The appearance is
// fixed, so its numbers are kept as the texts written: the theme index, and the tint in the
// shortest decimal form that reads back as the double the colour is defined with. (Formatting
// a double at run time would link the floating-point formatter, and with it libm, into every
// run for two constants.)
struct ColourElement {
  std::string_view name;
  std::string_view theme;
  std::string_view tint;
  std::string_view rgb;
};

constexpr std::string_view kDarker = "-0.499984740745262";
constexpr std::string_view kLighter = "0.3999755851924192";

// The tool's fixed appearance, in the order the elements are written.
constexpr ColourElement kColours[] = {
    {"x14:colorSeries", "4", kDarker, {}},
    {"x14:colorNegative", "5", {}, {}},
    {"x14:colorAxis", {}, {}, "FF000000"},
    {"x14:colorMarkers", "4", kDarker, {}},
    {"x14:colorFirst", "4", kLighter, {}},
    {"x14:colorLast", "4", kLighter, {}},
    {"x14:colorHigh", "4", {}, {}},
    {"x14:colorLow", "4", {}, {}},
};

void appendColour(std::string& out, const ColourElement& colour) {
  out += '<';
  out += colour.name;
  if (!colour.theme.empty()) appendAttribute(out, {}, "theme", colour.theme);
  if (!colour.tint.empty()) appendAttribute(out, {}, "tint", colour.tint);
  if (!colour.rgb.empty()) appendAttribute(out, {}, "rgb", colour.rgb);
  out += "></";
  out += colour.name;
  out += '>';
}

// <name>text</name>, the text escaped; an empty text still gets its end tag.
void appendTextElement(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  appendEscaped(out, text);
  out += "</";
  out += name;
  out += '>';
}

void appendSparkline(std::string& out, std::string_view range, std::string_view location) {
  out += "<x14:sparkline>";
  appendTextElement(out, "xm:f", range);
  appendTextElement(out, "xm:sqref", location);
  out += "</x14:sparkline>";
}

}  // namespace

std::string_view sparklineGroupsStartTag() {
  static const std::string tag = [] {
    std::string text = "<x14:sparklineGroups xmlns:xm=\"";
    text += ns::kXm;
    text += "\">";
    return text;
  }();
  return tag;
}

Result<std::string> sparklineGroupXml(const SparklineRequest& request) {
  if (request.locations.size() != request.ranges.size()) {
    return fail(sparkline_failures::kListLengthsDiffer);
  }
  std::string out = "<x14:sparklineGroup type=\"line\" displayEmptyCellsAs=\"gap\"";
  if (request.markers) out += " markers=\"1\"";
  out += '>';
  for (const ColourElement& colour : kColours) appendColour(out, colour);
  out += "<x14:sparklines>";
  for (std::size_t i = 0; i < request.locations.size(); ++i) {
    appendSparkline(out, request.ranges[i], request.locations[i]);
  }
  out += "</x14:sparklines></x14:sparklineGroup>";
  return out;
}

}  // namespace xs
