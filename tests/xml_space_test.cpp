#include "base/xml_space.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

TEST(XmlSpace, ExactlySpaceTabCarriageReturnAndLineFeed) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const bool expected = byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
    EXPECT_EQ(isXmlSpace(static_cast<char>(byte)), expected);
    EXPECT_EQ(kXmlSpace.find(static_cast<char>(byte)) != std::string_view::npos, expected);
  }
}

TEST(XmlSpace, TrimDropsOnlyXmlSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"x14", "x14"},
      {"  x14 x15\t", "x14 x15"},
      {"\r\nx\r\n", "x"},
      {"\fx\v", "\fx\v"},  // form feed and vertical tab are no XML white space
      {"\xC2\xA0x", "\xC2\xA0x"},  // nor is the no-break space
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trimXmlSpace(text), trimmed);
  }
}

}  // namespace

}  // namespace xs
