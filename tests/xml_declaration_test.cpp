// The XML declaration's encoding, read before any parser runs, with a table of cases.
#include "base/xml_declaration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace xs {

namespace {

TEST(XmlDeclaration, TellsTheDeclaredEncoding) {
  const struct {
    std::string text;
    std::optional<std::string> encoding;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "UTF-8"},
      {"<?xml version='1.0' encoding='windows-1252' standalone='yes'?>", "windows-1252"},
      {"<?xml\tversion = \"1.0\"\r\n encoding =\n'latin1' ?>", "latin1"},
      {"<?xml version=\"1.0\" encoding=\"\"?>", ""},
      {"<?xml version=\"1.0\"?><a encoding='x'/>", std::nullopt},  // not in the declaration
      {"<?xml version=\"1.0\" standalone=\"yes\"?>", std::nullopt},
      {"<?xml-stylesheet encoding='x'?>", std::nullopt},  // another instruction
      {"<?xml", std::nullopt},
      {" <?xml version='1.0' encoding='x'?>", std::nullopt},  // not at the very start
      {"<?xml version='1.0' encoding=x?>", std::nullopt},     // malformed: the parser reports it
      {"<?xml version='1.0' encoding='x", std::nullopt},      // the value never ends
      {"<?xml version encoding='x'?>", std::nullopt},
      {"<a/>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto encoding = xmlDeclaredEncoding(c.text);
    EXPECT_EQ(encoding ? std::optional<std::string>(*encoding) : std::nullopt, c.encoding);
  }
}

}  // namespace

}  // namespace xs
