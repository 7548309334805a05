#include "support/namespace_check.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

// The check the tests put on every worksheet the tool writes finds what a namespace-aware
// reader refuses, and only that.
TEST(NamespaceCheck, FindsUnboundPrefixesAndRepeatedExpandedNames) {
  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  struct Case {
    std::string what, xml, fault;
  } cases[] = {
      {"bound prefixes", "<w xmlns:a=\"u\" a:b=\"1\"><a:c/></w>", ""},
      {"the same namespace under two prefixes", "<w xmlns:mc=\"" + mc + "\" xmlns:compat=\"" + mc + "\"/>", ""},
      {"an unbound element prefix", "<w>\n<q:c/></w>", "unbound prefix"},
      {"an unbound attribute prefix", "<w q:a=\"1\"/>", "unbound prefix"},
      {"two Ignorable attributes of one namespace",
       "<w xmlns:mc=\"" + mc + "\" xmlns:compat=\"" + mc + "\" compat:Ignorable=\"x14ac\" mc:Ignorable=\"x14\"/>",
       "duplicate attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(namespaceFault(c.xml), c.fault);
  }
}

}  // namespace

}  // namespace xs
