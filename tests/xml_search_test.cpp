// The searches of a streamed text, with tables of cases.
#include "xml/xml_search.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace xs {

namespace {

TEST(XmlSearch, TellsWhetherTheDeclarationMayGoOn) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},          {"<?xm", true},   {"<?xml version='1.0'", true}, {"<?xml?>", false},
      {"<?xml ?><a>", false}, {"<a/>", true}, {"<a/> ", false}, {"\xEF\xBB\xBF<?", false},
  };
  for (const auto& [head, mayGoOn] : cases) {
    SCOPED_TRACE(head);
    EXPECT_EQ(xmlDeclarationMayGoOn(head), mayGoOn);
  }
}

TEST(XmlSearch, FindsTheStartTagThatOpensAnElementsContent) {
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
TEST(XmlSearch, NextTagSearchPassesOverWhatHoldsNoTag) {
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
