#pragma once
// Saving the workbook back to its file, and releasing it.

#include "base/failure.h"
#include "workbook/run.h"
#include "workbook/workbook.h"

namespace xs {

// Writes the workbook to the file it was opened from as a new archive: the content types
// adjusted to the file's extension, every loaded worksheet written anew, every other part
// copied as it was. Every check runs before the file is touched, and the file is replaced
// only once the new archive is complete on disk and the run's checks have passed (the file is
// written while they run). Failures are reported in the run's order.
[[nodiscard]] Status saveWorkbook(Run& run, const Workbook& workbook);

// Releases what the workbook holds (its memory, its file and lock); it is not used afterwards.
[[nodiscard]] Status closeWorkbook(Workbook& workbook);

}  // namespace xs
