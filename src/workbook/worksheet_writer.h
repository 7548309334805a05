#pragma once
// A loaded worksheet as the save writes it.

#include <string>

#include "workbook/workbook.h"

namespace xs {

// The XML declaration, a line feed, a new root start tag from the root attribute list, then
// the worksheet's text as read with the extension list put in. When the worksheet has one of
// the children that refer to relationships and its root doesn't declare the prefix r,
// xmlns:r (and xmlns:mc, when missing) are declared too.
std::string writeWorksheet(const Worksheet& worksheet);

}  // namespace xs
