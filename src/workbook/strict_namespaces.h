#pragma once
// ECMA-376 Strict conformance names its namespaces under http://purl.oclc.org/ooxml/; the
// tool reads every part as Transitional, so the ten Strict names that matter are replaced by
// their Transitional counterparts before parsing.

#include <string>

namespace xs {

// Replaces the Strict namespace names in text, longest match first. Returns whether
// anything was replaced; text without a Strict name is not copied.
bool replaceStrictNamespaces(std::string& text);

}  // namespace xs
