#pragma once
// Finding a worksheet by its sheet name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "workbook/run.h"
#include "workbook/workbook.h"
#include "xml/xml.h"
#include "zip/inflate_stream.h"

namespace xs {

// Returns the loaded worksheet named sheetName (compared under Unicode simple case
// folding), loading it on first use: its text is read, its root start tag and extension
// list located and its cell references checked. A UTF-8 text is read through a window of
// the given size and not held; a window of 0 reads every text whole (for tests: the path
// other encodings take). The streamed read's parser is made with parserOptions, and its
// inflate ahead takes its thread from the run. The lookup open kept in the run for the same
// name is taken rather than made again, and the read of the part open left unchecked is
// recorded in the run.
[[nodiscard]] Result<Worksheet*> findWorksheet(Run& run, Workbook& workbook, std::string_view sheetName,
                                               std::size_t window = kInflateWindow,
                                               const XmlParserOptions& parserOptions = {});

// Checks sheetName and looks it up in the sheet map for the findWorksheet that follows, which
// takes the outcome kept in the run; returns the part that findWorksheet will load (and so
// read whole), nullopt when it will fail before, or find the worksheet loaded already.
[[nodiscard]] std::optional<std::string> lookUpSheetToLoad(Run& run, const Workbook& workbook,
                                                           std::string_view sheetName);

}  // namespace xs
