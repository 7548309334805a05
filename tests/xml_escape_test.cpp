/*
 * Checks the text the XML writer emits: escaped character data, whole attributes and the
 * declaration line. Escaping and attribute writing both append to a string the caller already
 * started, so each case begins with some text that must survive in front of the result.
 */
#include "xml/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(AppendEscaped, Table) {
  // Malformed UTF-8 is replaced byte by byte, so a cut four-byte character before "<" gives three
  // replacements and the "<" is still escaped. U+FFFE is well-formed UTF-8 but no XML character,
  // so its three bytes give just one. The C0 case passes the length 7 because the text holds a
  // null byte, and its literals are split so that "b" isn't read as a hex digit.
  const EscapeCase cases[] = {
      {"plain ASCII", "Sheet1!A1:E1 {x} ~", "Sheet1!A1:E1 {x} ~"},
      {"markup", R"(a&b<c>d"e'f)", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
      {"other C0 controls", std::string("a\x01" "b\x1F" "c\0d", 7), "a" + kFFFD + "b" + kFFFD + "c" + kFFFD + "d"},
      {"DEL is an XML character", "a\x7F" "b", "a\x7F" "b"},
      {"two, three and four byte characters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"U+FFFD stays", kFFFD, kFFFD},
      {"U+FFFE and U+FFFF", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "a" + kFFFD + "b" + kFFFD},
      {"overlong two-byte form", "\xC0\xAF", kFFFD + kFFFD},
      {"overlong three-byte form", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", kFFFD + kFFFD + kFFFD + kFFFD},
      {"surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"byte above F4", "\xF5\x80" "a\xFF", kFFFD + kFFFD + "a" + kFFFD},
      {"lone continuation byte", "a\x80" "b", "a" + kFFFD + "b"},
      {"truncated at the end", "a\xE2\x82", "a" + kFFFD + kFFFD},
      {"truncated before ASCII", "\xF0\x9F\x98<", kFFFD + kFFFD + kFFFD + "&lt;"},
      {"empty", "", ""},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    appendEscaped(out, c.text);
    EXPECT_EQ(out, "kept" + c.escaped);
  }
}

TEST(AppendAttribute, WritesPrefixNameAndEscapedValue) {
  // The written text starts with the blank that separates it from what precedes, and the colon
  // appears only with a non-empty prefix. Tabs are written as &#x9; because a parser would
  // otherwise normalize them to spaces in a value.
  struct Case {
    const char* name;
    std::string prefix, localName, value, written;
  } cases[] = {
      {"no prefix", "", "ContentType", "application/xml", R"( ContentType="application/xml")"},
      {"prefixed", "mc", "Ignorable", "x14 x15", R"( mc:Ignorable="x14 x15")"},
      {"namespace declaration", "xmlns", "x14", "http://x", R"( xmlns:x14="http://x")"},
      {"default namespace", "", "xmlns", "http://main", R"( xmlns="http://main")"},
      {"empty value", "", "a", "", R"( a="")"},
      {"value escaped", "", "a", "<\"&'\t>", R"( a="&lt;&#34;&amp;&#39;&#x9;&gt;")"},
      {"invalid UTF-8 replaced", "", "a", "\xFF", " a=\"" + kFFFD + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "<e";
    appendAttribute(out, c.prefix, c.localName, c.value);
    EXPECT_EQ(out, "<e" + c.written);
  }
}

TEST(XmlDeclaration, IsVersionOneInUtf8OnItsOwnLine) {
  EXPECT_EQ(kXmlDeclaration, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

}  // namespace

}  // namespace xs
