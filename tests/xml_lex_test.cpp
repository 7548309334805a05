// The one table of byte classes and the lexing built on it, against expat where expat can tell.
#include "xml/xml_lex.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "xml/xml.h"

namespace xs {

namespace {

bool expatAccepts(const std::string& document) {
  XmlHandler handler;
  return static_cast<bool>(parseXml(document, handler));
}

// Every byte: whether it is a character by itself, and whether it may begin or continue an
// ASCII name, as expat reads it. The colon is left out (a name byte to expat, a separator to
// the table), and so are the blanks, which may follow a name in a tag.
TEST(XmlLex, ByteClassesAgreeWithExpat) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const auto c = static_cast<unsigned char>(byte);
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(xmlByteIs(c, xml_bytes::kChar), expatAccepts("<a><!-- " + one + " --></a>"));
    EXPECT_EQ(xmlCharLength(&c, &c + 1) == 1, xmlByteIs(c, xml_bytes::kChar));
    if (byte >= 0x80 || byte == ':' || xmlByteIs(c, xml_bytes::kBlank)) continue;
    EXPECT_EQ(xmlByteIs(c, xml_bytes::kNameStart), expatAccepts("<" + one + "a/>"));
    EXPECT_EQ(xmlByteIs(c, xml_bytes::kName), expatAccepts("<a" + one + "/>"));
  }
}

// The search sixteen bytes at a time stops at the bytes the table says are no printable
// character, and at the stop, wherever they stand among the sixteen (and in the bytes after
// the last whole sixteen).
TEST(XmlLex, PrintableSearchStopsWhereTheTableSays) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<unsigned char>(byte);
    const bool printable = xmlByteIs(c, xml_bytes::kChar) && !xmlByteIs(c, xml_bytes::kBlank | xml_bytes::kHigh);
    const bool blankPrintable = c == ' ';
    for (std::size_t at = 0; at < 40; at += 3) {
      SCOPED_TRACE(std::to_string(byte) + " at " + std::to_string(at));
      std::string text(40, 'a');
      text[at] = static_cast<char>(c);
      const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
      const bool stops = !(printable || blankPrintable) || c == '-';
      EXPECT_EQ(xmlPrintableEnd(begin, begin + text.size(), "-") - begin,
                static_cast<std::ptrdiff_t>(stops ? at : text.size()));
      const bool textStops = !(printable || blankPrintable) || c == ']' || c == '<' || c == '&';
      EXPECT_EQ(xmlPrintableEnd(begin, begin + text.size(), "]<&") - begin,
                static_cast<std::ptrdiff_t>(textStops ? at : text.size()));
      const bool valueStops = !(printable || blankPrintable) || c == '"' || c == '<' || c == '&' || c == 0x7F;
      EXPECT_EQ(xmlPrintableEnd(begin, begin + text.size(), "\"<&\x7F") - begin,
                static_cast<std::ptrdiff_t>(valueStops ? at : text.size()));
    }
  }
}

TEST(XmlLex, CharactersOfSeveralBytesAreThoseExpatAccepts) {
  const std::string sequences[] = {
      "\xC3\xA9",          "\xF0\x9D\x84\x9E", "\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
      "\xED\x9F\xBF",      "\xED\xA0\x80",     "\xC0\x80",     "\xC1\xBF",     "\xE0\x9F\xBF",
      "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3(",    "\x80",
  };
  for (const std::string& sequence : sequences) {
    SCOPED_TRACE(sequence);
    const auto* at = reinterpret_cast<const unsigned char*>(sequence.data());
    const int length = xmlCharLength(at, at + sequence.size());
    EXPECT_EQ(length > 0, expatAccepts("<a><!--" + sequence + "--></a>"));
    if (length > 0) {
      EXPECT_EQ(static_cast<std::size_t>(length), sequence.size());
      // Cut anywhere, the sequence is told to go on.
      for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
        EXPECT_EQ(xmlCharLength(at, at + cut), -1) << cut;
      }
    }
  }
}

}  // namespace

}  // namespace xs
