#pragma once
// Putting back sparkline groups: every group that a worksheet of a template holds is copied,
// as written, into the worksheet of the same name of another workbook that lacks it.

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "sparkline/group_reader.h"
#include "workbook/run.h"
#include "workbook/workbook.h"

namespace xs {

// The groups of one worksheet as --copy keeps them: what each means (copy_groups.cpp), one
// after the other in one text, and, for a template's, each one's written form as spans of the
// extension list's content, which is kept (moved, not copied), and the declarations its start
// tag gains, each distinct text kept once: many small groups cost little more than the list.
struct KeptGroups {
  // Let go by copyTemplateGroups once they are compared (size() is 0 from then on).
  std::string meanings;
  std::vector<std::size_t> meaningEnds;  // per group, where its meaning ends
  struct WrittenForm {
    std::size_t begin = 0;
    std::size_t startTagClose = 0;
    std::size_t end = 0;
    std::size_t declarations = 0;  // index into declarations
  };
  std::string list;
  std::vector<WrittenForm> written;
  std::vector<std::string> declarations;
  // The prefixes a group's start tag declares that the root marks ignorable: (group, prefix).
  std::vector<std::pair<std::size_t, XmlAttribute>> ignorable;

  std::size_t size() const { return meaningEnds.size(); }
  std::string_view meaning(std::size_t g) const {
    const std::size_t begin = g == 0 ? 0 : meaningEnds[g - 1];
    return std::string_view(meanings).substr(begin, meaningEnds[g] - begin);
  }
  // The group's written form, in the three pieces it is made of.
  std::array<std::string_view, 3> groupXml(std::size_t g) const {
    const WrittenForm& w = written[g];
    const std::string_view text = list;
    return {text.substr(w.begin, w.startTagClose - w.begin), declarations[w.declarations],
            text.substr(w.startTagClose, w.end - w.startTagClose)};
  }
};

struct TemplateSheet {
  std::string name;  // as the template's sheet map writes it
  KeptGroups groups;
};

struct TemplateGroups {
  std::vector<TemplateSheet> sheets;  // the worksheets that hold groups, in the template's order
  struct stat file {};                // the template's file, to tell whether a workbook is it
};

// Opens the template at path as --list does (for reading only, under a shared lock while it
// is read, with --list's failures) and reads the groups of each of its worksheets, one at a
// time. A worksheet whose groups can't be taken as they are fails with
// "template sheet NAME holds a malformed sparkline group: PROBLEM".
// The template is opened in the run, before the workbook.
[[nodiscard]] Result<TemplateGroups> readTemplateGroups(Run& run, std::string_view path);

// Adds to each worksheet of the workbook that is named as a template sheet (looked up as the
// add looks up its sheet) the template's groups that it does not hold: a group is held when
// the worksheet has one of the same type whose sparklines' targets and ranges refer to the
// same cells in the same order. Sheet names are compared as the sheet lookup compares them
// (quotes taken off, '' read as '), references with $ ignored and cell names without regard
// to letter case; a reference that doesn't read as one is compared as text. The new
// groups go into the extension list as the add's group does, and the root declares x14 and
// the prefixes the groups use that the template marked ignorable. Everything is checked
// before any worksheet changes; a worksheet that gets nothing is unloaded again, so the save
// leaves it as it is. Returns the number of groups added: 0 when the workbook is the
// template's own file or holds every group already, and then nothing is to be saved. Failures
// come in the run's order. Once the new extension lists are written, the template's groups are
// let go (groups is left empty), so that the save holds only the workbook.
[[nodiscard]] Result<std::size_t> copyTemplateGroups(Run& run, Workbook& workbook, TemplateGroups& groups);

}  // namespace xs
