#pragma once
// Opening a workbook file into memory.

#include <cstddef>
#include <string_view>

#include "base/failure.h"
#include "workbook/workbook.h"

namespace xs {

// Reads the file at path (an encrypted package is decrypted with the empty password), checks
// and indexes every entry of the archive, and builds the sheet map.
//
// targetSheet, when given, names the sheet the caller looks up first with findWorksheet:
// that lookup inflates its worksheet anyway, so its entry is checked there instead of twice.
// The failures reported, and their order, are those of a check of every entry at open.
//
// access readWrite (for a run that may save) opens the file for writing where allowed and
// holds its exclusive lock until the workbook is closed. readOnly opens it for reading only
// and holds a shared lock just while it is read: such a workbook can't be saved.
//
// workers: the most threads the run uses at once (0: as many as the cores the process may
// run on); kept in workbook.workers. The outcome is the same with any number.
[[nodiscard]] Result<Workbook> openWorkbook(std::string_view path, std::string_view targetSheet = {},
                                            FileAccess access = FileAccess::readWrite,
                                            std::size_t workers = 0);

}  // namespace xs
