#pragma once
// The sparkline layer's failure texts, and the problems that keep a template's groups from
// being copied. A text with a part of its own is cut where that part goes.

namespace xs::sparkline_failures {

// The listing and --copy of a file that is not a workbook: "...no [Content_Types].xml part".
inline constexpr char kNotOfficePackage[] = "not an Office Open XML package: it has no ";
inline constexpr char kNotOfficePackageEnd[] = " part";
// The main form's two lists of different lengths.
inline constexpr char kListLengthsDiffer[] =
    "must have the same number of 'Location' and 'Range' parameters";
// A sparkline entry whose content begins with another element: "...holds <x14:other> where...".
inline constexpr char kWrongContainer[] = "the sparkline extension holds <";
inline constexpr char kWrongContainerEnd[] = "> where a sparklineGroups element was expected";
inline constexpr char kNoContainer[] = "the sparkline extension holds no sparklineGroups element";
// A template sheet whose groups can't be copied: "template sheet NAME holds ...: PROBLEM".
inline constexpr char kTemplateSheet[] = "template sheet ";
inline constexpr char kTemplateMalformed[] = " holds a malformed sparkline group: ";
// The problems.
inline constexpr char kGroupWithoutSparklines[] = "a group has no sparklines element";
inline constexpr char kSparklineWithoutSqref[] = "a sparkline has no sqref element";
inline constexpr char kUndeclaredPrefix[] = "prefix ";
inline constexpr char kUndeclaredPrefixEnd[] = " is not declared";

}  // namespace xs::sparkline_failures
