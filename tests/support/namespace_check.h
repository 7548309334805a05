#pragma once
// The check that every worksheet the tool writes reads with namespaces: each prefix used (by
// the root, the extension list, each group and everything else) is bound, and no element
// carries two attributes of the same expanded name (two Ignorable attributes of the Markup
// Compatibility namespace under two prefixes, say). A parser that processes namespaces,
// expat's, reads the part; the tool's own reader doesn't process them, so it can't check this.

#include <string>
#include <string_view>

namespace xs {

// The first fault a namespace-aware parse of the XML text finds, in expat's words; empty when
// it reads.
std::string namespaceFault(std::string_view xml);

// The same for every worksheet part (xl/worksheets/*.xml) of the workbook file at path, as
// "PART: TEXT"; empty when each reads. A file the tool can't open says why.
std::string worksheetNamespaceFault(const std::string& path);

}  // namespace xs
