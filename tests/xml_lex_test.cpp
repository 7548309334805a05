// The one table of byte classes and the lexing built on it, against expat where expat can tell,
// and the searches of a streamed text with tables of cases.
#include "xml/xml_lex.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "xml/xml.h"
#include "xml/xml_search.h"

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

TEST(XmlLex, TellsWhetherTheDeclarationMayGoOn) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},          {"<?xm", true},   {"<?xml version='1.0'", true}, {"<?xml?>", false},
      {"<?xml ?><a>", false}, {"<a/>", true}, {"<a/> ", false}, {"\xEF\xBB\xBF<?", false},
  };
  for (const auto& [head, mayGoOn] : cases) {
    SCOPED_TRACE(head);
    EXPECT_EQ(xmlDeclarationMayGoOn(head), mayGoOn);
  }
}

TEST(XmlLex, FindsTheStartTagThatOpensAnElementsContent) {
  using Kind = XmlStartTagFound::Kind;
  struct Case {
    std::string text;
    Kind kind;
    std::size_t at;
  } cases[] = {
      {"<ws><sheetData>", Kind::kFound, 15},
      {"<ws><x:sheetData a='>' b=\"/>\">rows", Kind::kFound, 30},
      {"<ws>\n<sheetData\n>", Kind::kFound, 17},
      {"<ws><sheetData/><sheetData>", Kind::kFound, 27},
      {"<ws><sheetData x='1'/>", Kind::kNone, 0},
      {"<ws><sheetDataX>", Kind::kNone, 0},
      {"<ws><:sheetData>", Kind::kNone, 0},
      {"<ws>sheetData>", Kind::kNone, 0},
      {"<ws><sheetData", Kind::kHold, 4},
      {"<ws><x:sheetData a='", Kind::kHold, 4},
      {"<ws><a", Kind::kHold, 4},
      {"<ws><sheetData <", Kind::kHold, 15},
      // A candidate only: the parser tells that this one is in a comment.
      {"<ws><!-- <sheetData> -->", Kind::kFound, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const XmlStartTagFound found = findStartTagEnd(c.text, "sheetData");
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.at, c.at);
  }
}

// The search for the next tag, asked again as the text grows by one byte at a time, never
// reports a bound past the tag, passes over the markup that holds no tag, and finds the tag
// once its bytes tell it.
TEST(XmlLex, NextTagSearchPassesOverWhatHoldsNoTag) {
  struct Case {
    std::string text;
    std::size_t tag;  // where the next tag begins; npos: none
    std::size_t bound;  // the bound found once the text has ended
  } cases[] = {
      {"text <!-- <a> - -- --> <?pi <b> ? ?> <![CDATA[ <c> ] ]] ]]> more <d/>", 65, 65},
      {"<!-- -->", std::string::npos, 8},
      {"  </end>", 2, 2},
      {"<!DOCTYPE x>", 0, 0},
      {"a <!-x", 2, 2},
      {"a <![CDAT", 2, 2},
      // The last bytes may begin the section's end.
      {"<![CDATA[ never closed <x/>", std::string::npos, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    XmlNextTagSearch search;
    std::uint64_t last = 0;
    for (std::size_t size = 0; size <= c.text.size(); ++size) {
      const bool ended = size == c.text.size();
      const std::uint64_t bound = search.find(std::string_view(c.text).substr(0, size), 0, 0, ended);
      EXPECT_GE(bound, last) << size;
      EXPECT_LE(bound, std::min(c.tag, size)) << size;
      last = bound;
    }
    EXPECT_EQ(last, c.bound);
    // Asked once with the whole text, it finds the same.
    XmlNextTagSearch whole;
    EXPECT_EQ(whole.find(c.text, 0, 0, true), last);
  }
}

}  // namespace

}  // namespace xs
