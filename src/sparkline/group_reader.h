#pragma once
// The one reader of the sparkline groups of a worksheet's extension list, for the listing,
// for --copy and for the merge of a new group: each group's type and its sparklines' targets
// and ranges, where each sparkline entry's container holds its groups, and, when asked, each
// group's XML as written, made to stand on its own so that it means the same inside another
// worksheet.
//
// What is read as a group: a sparklineGroup element (any prefix) that is a child of an
// element of a sparkline entry's content; as its sparklines, the sparkline grandchildren of
// the group (normally inside its sparklines element); as a sparkline's target and range, the
// whole text of its sqref and f children (of every such child, in order).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "sparkline/extension_list.h"
#include "sparkline/sparkline_check.h"
#include "workbook/workbook.h"
#include "xml/xml.h"

namespace xs {

// The type a group that names none has.
inline constexpr std::string_view kDefaultGroupType = "line";

struct SparklineText {
  std::string target;  // sqref
  std::string range;   // f
  // What the file format does not allow in it, as the listing marks it: the reader leaves it
  // empty, so that the listing takes the sparklines as they were read, without a copy.
  std::vector<Problem> problems;
  friend bool operator==(const SparklineText&, const SparklineText&) = default;
};

struct SparklineGroup {
  std::string type;  // kDefaultGroupType where the group names none
  std::vector<SparklineText> sparklines;
  // Read only for GroupDetail::kWrittenForm, and left empty where a sink takes the group (it
  // has the spans below). The sparklineGroup element as written, its start
  // tag declaring every prefix (and the default namespace) that the element uses and that was
  // declared outside it, as it was bound there.
  std::string xml;
  // Of those, the prefixes that the worksheet's root marks ignorable, with their namespace
  // names: a reader without them skips what they name.
  std::vector<XmlAttribute> ignorable;  // prefix "xmlns", local name the prefix, value the name
};

// Where a sparkline entry keeps its groups: the raw text inside its container (the entry's
// first element, which must be a sparklineGroups element), or why it can't be merged into.
struct SparklineContainer {
  std::size_t entry = 0;  // its index among the list's entries
  std::size_t innerBegin = 0;  // the container's content, a span of the entry's content
  std::size_t innerEnd = 0;
  std::string failure;  // empty when the entry can take a new group
};

struct SheetGroups {
  // The extension list's raw content that was read (the caller keeps it), and its ext
  // elements, their contents left where they stand in it.
  std::string_view list;
  std::vector<ExtensionSpan> entries;
  std::vector<SparklineContainer> containers;  // one per sparkline entry, in order
  std::vector<SparklineGroup> groups;  // in the file's order
  // Why the groups can't be taken as they are, the first reason found: empty when they can.
  // Set for a prefix that is declared nowhere (read for the written form only), a sparkline
  // entry whose content is not a sparklineGroups element, a group without a sparklines
  // element, a sparkline without sqref.
  std::string problem;
};

enum class GroupDetail {
  kContainers,   // only the containers (what the merge needs)
  kMeaning,      // and the groups' types and sparklines
  kWrittenForm,  // and each group's XML made to stand on its own
};

// The root's and the extLst element's attributes, against which prefixes are resolved for
// the written form.
struct GroupScope {
  const std::vector<XmlAttribute>* rootAttributes = nullptr;
  const std::vector<XmlAttribute>* extLstAttributes = nullptr;
};

// Where a group's written form comes from, for a sink that keeps the list rather than a copy
// of each group: the extension list's content [begin, startTagClose), then declarations (what
// the start tag declares besides what it had), then the content [startTagClose, end).
struct WrittenSpans {
  std::size_t begin = 0;
  std::size_t startTagClose = 0;
  std::size_t end = 0;
  std::string declarations;
};

// Takes each group and each of its sparklines as soon as they are read, in place of the
// groups' list (which stays empty): a caller that keeps only what they come to holds none of
// them, whatever their number.
class SparklineSink {
 public:
  virtual ~SparklineSink() = default;
  virtual void startGroup(const SparklineGroup& group) = 0;  // its type read
  virtual void take(SparklineText&& sparkline) = 0;
  // Its written form read, if asked for: then written tells where it stands.
  virtual void endGroup(SparklineGroup&& group, const WrittenSpans& written) = 0;
};

// Reads the groups of the raw content of an extLst element. Prefixes need not be declared
// unless the written form is read: then they are resolved against scope and the declarations
// of the entry and of the elements inside it.
[[nodiscard]] Result<SheetGroups> readGroups(std::string_view extLstContent, GroupDetail detail,
                                             const GroupScope& scope = {},
                                             SparklineSink* sink = nullptr);

// The containers of the sparkline entries among entries, in order.
[[nodiscard]] Result<std::vector<SparklineContainer>> readContainers(
    const std::vector<ExtensionEntry>& entries);

// The groups of a loaded worksheet (none where it has no extension list).
[[nodiscard]] Result<SheetGroups> readSheetGroups(const Worksheet& sheet, GroupDetail detail,
                                                  SparklineSink* sink = nullptr);

}  // namespace xs
