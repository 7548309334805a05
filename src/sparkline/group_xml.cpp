#include "sparkline/group_xml.h"

#include <charconv>
#include <cstddef>
#include <optional>

#include "sparkline/namespaces.h"
#include "xml/xml_escape.h"

namespace xs {

namespace {

// One colour child of the group; an attribute is written only when set.
struct ColourElement {
  std::string_view name;
  std::optional<int> theme;
  std::optional<double> tint;
  std::string_view rgb;
};

constexpr double kDarker = -0.499984740745262;
constexpr double kLighter = 0.3999755851924192;

// The tool's fixed appearance, in the order the elements are written.
constexpr ColourElement kColours[] = {
    {"x14:colorSeries", 4, kDarker, {}},
    {"x14:colorNegative", 5, std::nullopt, {}},
    {"x14:colorAxis", std::nullopt, std::nullopt, "FF000000"},
    {"x14:colorMarkers", 4, kDarker, {}},
    {"x14:colorFirst", 4, kLighter, {}},
    {"x14:colorLast", 4, kLighter, {}},
    {"x14:colorHigh", 4, std::nullopt, {}},
    {"x14:colorLow", 4, std::nullopt, {}},
};

// Numbers in their shortest decimal form that reads back as the same value.
template <class Number>
std::string numberText(Number value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void appendColour(std::string& out, const ColourElement& colour) {
  out += '<';
  out += colour.name;
  if (colour.theme) appendAttribute(out, {}, "theme", numberText(*colour.theme));
  if (colour.tint) appendAttribute(out, {}, "tint", numberText(*colour.tint));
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
    return fail("must have the same number of 'Location' and 'Range' parameters");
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
