#pragma once
// The xml layer's failure texts, each on one line, around the line number of the fault.

namespace xs::xml_failures {

// "XML syntax error on line N: " and the parser's own text.
inline constexpr char kSyntaxErrorOnLine[] = "XML syntax error on line ";
// "xml: document type declaration on line N not allowed".
inline constexpr char kDocumentTypeOnLine[] = "xml: document type declaration on line ";
inline constexpr char kDocumentTypeNotAllowed[] = " not allowed";

}  // namespace xs::xml_failures
