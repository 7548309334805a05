#pragma once
// Opening a workbook file into memory.

#include <string_view>

#include "base/failure.h"
#include "files/locked_file.h"
#include "workbook/run.h"
#include "workbook/workbook.h"

namespace xs {

// How open checks the entries' data. kAtOpen checks every entry before open returns.
// kInBackground lets the checks go on while the run does, where they are worth threads: the
// run then reports every later failure through Run::inOrder and commits nothing before
// Run::settle has succeeded (saveWorkbook does both).
enum class EntryChecks { kAtOpen, kInBackground };

// Which entry's check open leaves to the read of its part that follows, since that read
// inflates and checks it anyway: the worksheet of targetSheet (for findWorksheet), or the
// largest part of the sheet map (for the listing, which reads every worksheet).
enum class DeferredCheck { kTargetSheet, kLargestSheet };

struct OpenOptions {
  // The sheet the caller looks up first with findWorksheet, if any.
  std::string_view targetSheet;
  // readWrite (for a run that may save) opens the file for writing where allowed and holds
  // its exclusive lock until the workbook is closed. readOnly opens it for reading only and
  // holds a shared lock just while it is read: such a workbook can't be saved.
  FileAccess access = FileAccess::kReadWrite;
  EntryChecks checks = EntryChecks::kAtOpen;
  DeferredCheck deferred = DeferredCheck::kTargetSheet;
};

// The options of an open that looks targetSheet up first, and of one for reading only.
[[nodiscard]] inline OpenOptions lookingUp(std::string_view targetSheet) {
  OpenOptions options;
  options.targetSheet = targetSheet;
  return options;
}
[[nodiscard]] inline OpenOptions readOnlyOpen() {
  OpenOptions options;
  options.access = FileAccess::kReadOnly;
  return options;
}

// Reads the file at path (an encrypted package is decrypted with the empty password), checks
// and indexes every entry of the archive, and builds the sheet map. The entry checks use the
// run's threads, and what open leaves (the checks running, the entry left unchecked, the
// lookup of the target sheet) is the run's. The failures reported, and their order, are those
// of a check of every entry at open; the outcome is the same on any number of threads.
[[nodiscard]] Result<Workbook> openWorkbook(Run& run, std::string_view path, const OpenOptions& options = {});

// Opens the workbook at path for the listing: readOnly, with the check of the entry of the
// sheet map's largest part left to the listing's read of it.
[[nodiscard]] Result<Workbook> openWorkbookToList(Run& run, std::string_view path);

}  // namespace xs
