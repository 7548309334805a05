#pragma once
// Opening a workbook file into memory.

#include <cstddef>
#include <string_view>

#include "base/failure.h"
#include "files/locked_file.h"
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
//
// checks kInBackground lets the entries' checks go on while the run does, where they are
// worth threads: the run then reports awaitEntryChecks's failure before any of its own, and
// commits nothing before awaitEntryChecks has succeeded (saveWorkbook waits for it).
enum class EntryChecks { kAtOpen, kInBackground };
[[nodiscard]] Result<Workbook> openWorkbook(std::string_view path, std::string_view targetSheet = {},
                                            FileAccess access = FileAccess::kReadWrite,
                                            std::size_t workers = 0,
                                            EntryChecks checks = EntryChecks::kAtOpen);

// Waits for the entry checks that open left running, if any: their failure, the one a check
// of every entry at open reports, or success (also where none were left running).
[[nodiscard]] Status awaitEntryChecks(const Workbook& workbook);

// Opens the workbook at path for the listing: readOnly, with the check of the entry of the
// sheet map's largest part left to the listing's read of it (workbook.uncheckedPart). Where
// something fails before that read, the listing checks that entry first, so that the failures
// reported, and their order, are again those of a check of every entry at open.
[[nodiscard]] Result<Workbook> openWorkbookToList(std::string_view path);

// Checks the entry open left unchecked (workbook.uncheckedPart), if any: what a run calls that
// did not read that part whole, before it reports a failure found after open or goes on.
[[nodiscard]] Status checkUncheckedPart(const Workbook& workbook);

}  // namespace xs
