/*
 * Writes the listing, or the failure that took its place, as JSON by appending to one string from
 * the outside in: sheets, their groups, their sparklines, their problems. Each function closes the
 * brackets it opens, and names and values alike go through appendJsonString, which keeps the
 * document valid. Commas come before an item, never after it, so an empty list needs no case of
 * its own.
 */
#include "sparkline/list_json.h"

#include <cstddef>
#include <vector>

#include "sparkline/sparkline_check.h"
#include "text/json.h"
#include "workbook/sheet_kinds.h"

namespace xs {

namespace {

// Appends "name": to an object, after a comma unless it is the object's first member.
void appendKey(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  appendJsonString(out, name);
  out += ':';
}

// All three members are written even where nothing is wrong:
// {"target":"F2","range":"Sheet1!A2:E2","problems":[]}.
void appendSparkline(std::string& out, const ListedSparkline& sparkline) {
  out += '{';
  appendKey(out, "target", true);
  appendJsonString(out, sparkline.target);
  appendKey(out, "range");
  appendJsonString(out, sparkline.range);
  appendKey(out, "problems");
  out += '[';
  for (std::size_t i = 0; i < sparkline.problems.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    appendKey(out, "code", true);
    // The code is the same for each problem of a kind, while the text may hold a fix made from the
    // value, so scripts should compare the code.
    appendJsonString(out, problemCodeName(sparkline.problems[i].code));
    appendKey(out, "text");
    appendJsonString(out, sparkline.problems[i].text);
    out += '}';
  }
  out += "]}";
}

// A sheet that is not a worksheet still gets its groups member, as [], so readers need not test
// for it.
void appendSheet(std::string& out, const ListedSheet& sheet) {
  out += '{';
  appendKey(out, "name", true);
  appendJsonString(out, sheet.name);
  appendKey(out, "kind");
  appendJsonString(out, sheetKindName(sheet.kind));
  appendKey(out, "groups");
  out += '[';
  for (std::size_t g = 0; g < sheet.groups.size(); ++g) {
    if (g > 0) out += ',';
    out += '{';
    appendKey(out, "type", true);
    appendJsonString(out, sheet.groups[g].type);
    appendKey(out, "sparklines");
    out += '[';
    for (std::size_t i = 0; i < sheet.groups[g].sparklines.size(); ++i) {
      if (i > 0) out += ',';
      appendSparkline(out, sheet.groups[g].sparklines[i]);
    }
    out += "]}";
  }
  out += "]}";
}

}  // namespace

std::string listingJson(std::string_view path, const std::vector<ListedSheet>& sheets) {
  std::string out = "{";
  appendKey(out, "workbook", true);
  appendJsonString(out, path);
  appendKey(out, "sheets");
  out += '[';
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (i > 0) out += ',';
    appendSheet(out, sheets[i]);
  }
  out += "]}\n";
  return out;
}

// The failure member stands where sheets would, which tells the two documents apart.
std::string listingFailureJson(std::string_view path, const Failure& failure) {
  std::string out = "{";
  appendKey(out, "workbook", true);
  appendJsonString(out, path);
  appendKey(out, "failure");
  appendJsonString(out, failure.text);
  out += "}\n";
  return out;
}

}  // namespace xs
