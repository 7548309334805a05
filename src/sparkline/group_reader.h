#pragma once
// The sparkline groups a loaded worksheet holds, read from its extension list: what tells one
// group from another (its type, targets and ranges), and the group's XML as written, made to
// stand on its own so that it means the same inside another worksheet.

#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "workbook/workbook.h"
#include "xml/xml.h"

namespace xs {

// What makes two groups the same group: the type ("line" where the group names none) and
// its sparklines' targets and ranges (the texts of sqref and f), in order.
struct GroupIdentity {
  std::string type;
  std::vector<std::pair<std::string, std::string>> sparklines;  // (target, range)
  friend bool operator==(const GroupIdentity&, const GroupIdentity&) = default;
};

struct HeldGroup {
  GroupIdentity identity;
  // The sparklineGroup element as written, its start tag declaring every prefix (and the
  // default namespace) that the element uses and that was declared outside it, as it was
  // bound there.
  std::string xml;
  // Of those, the prefixes that the worksheet's root marks ignorable (mc:Ignorable), with
  // their namespace names: a reader without them skips what they name.
  std::vector<XmlAttribute> ignorable;  // prefix "xmlns", local name the prefix, value the name
};

struct SheetGroups {
  std::vector<HeldGroup> groups;  // in the file's order
  // Why the groups can't be taken as they are, the first reason found: empty when they can.
  // Set for a prefix that is declared nowhere, a sparkline entry whose content is not a
  // sparklineGroups element, a group without a sparklines element, a sparkline without sqref.
  std::string problem;
};

// Reads the groups of every sparkline entry of the worksheet's extension list. Element names
// are matched by their local names; the prefixes are resolved against the declarations of
// the root, the extLst element, the entry and the elements inside it.
[[nodiscard]] Result<SheetGroups> readSheetGroups(const Worksheet& sheet);

}  // namespace xs
