#pragma once
// A test fixture that runs each test once for every way the parser library lets a parser
// treat a token cut at the end of the text given so far: deferring its re-parse until enough
// new text arrives, or not. Where the library offers no choice, each test runs once, with
// what it does. Nothing the readers find may depend on it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "xml/xml.h"

namespace xs {

inline std::vector<ReparseDeferral> reparseDeferralsToTest() {
  if (!canChooseReparseDeferral()) return {ReparseDeferral::kLibraryDefault};
  return {ReparseDeferral::kOn, ReparseDeferral::kOff};
}

inline std::string reparseDeferralName(ReparseDeferral deferral) {
  switch (deferral) {
    case ReparseDeferral::kOn:
      return "Deferring";
    case ReparseDeferral::kOff:
      return "NotDeferring";
    case ReparseDeferral::kLibraryDefault:
      break;
  }
  return "AsTheLibraryDoes";
}

inline std::string reparseDeferralTestName(const ::testing::TestParamInfo<ReparseDeferral>& info) {
  return reparseDeferralName(info.param);
}

// How GoogleTest prints the parameter in a test's name and in its failures.
inline void PrintTo(ReparseDeferral deferral, std::ostream* out) {
  *out << reparseDeferralName(deferral);
}

// The parsers a test makes are given parserOptions(), which hold the way of the run.
class EachReparseDeferral : public ::testing::TestWithParam<ReparseDeferral> {
 protected:
  XmlParserOptions parserOptions() const { return {.deferral = GetParam()}; }
};

}  // namespace xs

// Runs the tests of fixture Suite (derived from EachReparseDeferral) once for each way.
#define XS_INSTANTIATE_FOR_EACH_REPARSE_DEFERRAL(Suite)                                  \
  INSTANTIATE_TEST_SUITE_P(Parser, Suite, ::testing::ValuesIn(::xs::reparseDeferralsToTest()), \
                           ::xs::reparseDeferralTestName)
