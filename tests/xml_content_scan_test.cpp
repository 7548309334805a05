// The fast check of plain element content against the parser: what it accepts, the parser
// accepts, with the same tags at the same offsets; what it is unsure of is left to the parser.
#include "xml/xml_content_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "support/reparse_deferral.h"
#include "support/content_scan_check.h"

namespace xs {

namespace {

// Each test runs with the parser deferring the re-parse of a cut token, and without.
class XmlContentScan : public EachReparseDeferral {};
XS_INSTANTIATE_FOR_EACH_REPARSE_DEFERRAL(XmlContentScan);

using Outcome = XmlContentScanner::Outcome;

const std::string kOpen = "<?xml version=\"1.0\"?>\n<ws a=\"1\">\n<sheetData x='>'>";
const std::string kClose = "</sheetData>\n<after/></ws>\n";

// Ways of reporting the tags: all of them; as the worksheet check does (the rows' and cells'
// start tags, the ends of the root's children), whole or with the rows and cells briefly; all
// of them, and from depth 3 on briefly, by an attribute that most tags lack.
constexpr int kAll = std::numeric_limits<int>::max();
const TagDepths kDepths[] = {{}, {3, 1, kAll, {}}, {3, 1, 2, "r"}, {kAll, kAll, 3, "s"}};

// Checks one content between kOpen and kClose, read in pieces of every size from 1 to 40 and
// whole, and with each way of reporting the tags, by parsers made with options; returns what
// the scanner concluded.
Outcome checkContent(const std::string& content, const XmlParserOptions& options) {
  const std::string document = kOpen + content + kClose;
  Outcome outcome = Outcome::kMore;
  bool first = true;
  for (std::size_t piece = 1; piece <= document.size(); piece = piece < 40 ? piece + 1 : document.size()) {
    for (const TagDepths& depths : kDepths) {
      SCOPED_TRACE("piece " + std::to_string(piece) + ", depths " + std::to_string(depths.maxDepth) + "/" +
                   std::to_string(depths.maxEndDepth) + "/" + std::to_string(depths.briefDepth));
      const ContentScanRun run = runContentScan(document, kOpen.size(), "sheetData", 2, piece, depths, options);
      if (run.scanned == Outcome::kEnded) {
        EXPECT_TRUE(run.parsed);
        EXPECT_EQ(run.scannedLines, run.lines);
      } else if (run.scanned == Outcome::kMore) {
        EXPECT_FALSE(run.parsed);  // the scanner's part was sound: the rest is at fault
      }
      // Where the text is cut makes no difference.
      if (!first) {
        EXPECT_EQ(run.scanned, outcome);
      }
      outcome = run.scanned;
      first = false;
    }
    if (piece == document.size()) break;
  }
  return outcome;
}

TEST_P(XmlContentScan, TakesPlainContentAsTheParserDoes) {
  const char* cases[] = {
      "",
      "\n  \t\r\n",
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"2\" t=\"s\"><v>17</v></c></row>",
      "<row r='1' spans=\"1:2\"/><row r=\"2\"><c r=\"A2\"/></row>",
      "<x:row r = '3' ><x:c r=\"C3\" ><x:v >2.5E-3</x:v ></x:c></x:row\n>",
      "<row><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> é𝄞 &lt;&gt;&amp;&quot;&apos; "
      "]] > ] </t></is></c></row>",
      "<row><c r=\"A1\"><f>IF(A2&gt;0,\"a\",'b')</f><v>1</v></c></row>",
      "<row a=\"é𝄞 > ] '\" b='\"'><c _x.y-z=\"\"/></row>",
      "text é, and <b>more</b> text",
      "<row><x:c s=\"1\" r=\"A1\"/><c s='2'></c ><c/><c r=\"\"><is><t s=\"x\">a</t></is></c></row>",
  };
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(checkContent(content, parserOptions()), Outcome::kEnded);
  }
}

// The scanner is unsure of anything outside its subset, well formed or not; the parser then
// reads the whole document and gives the verdict.
TEST_P(XmlContentScan, LeavesEverythingElseToTheParser) {
  const char* cases[] = {
      // Well formed, outside the subset.
      "<!-- a comment -->",
      "<row><![CDATA[<x>]]></row>",
      "<?pi data?>",
      "<row>&#65;&#x42;</row>",
      "<row a=\"&amp;\"/>",
      "<row a=\"tab\there\"/>",
      "<row a=\"x\ny\"/>",
      "<é/>",
      "<row\x7F/>",
      "<a:b:c/>",
      "<1a/>",
      "text\x7F",
      "<row a=\"\x7F\"/>",
      "<row a=\"0123456789abcdef\x7F\"/>",
      // Not well formed.
      "<row><c></row></c>",
      "<row></rows>",
      "<rows></row>",
      "<row></ro>",
      "<c></x:c>",
      "<x:c></c>",
      "<c></c/>",
      "<row a=\"1\" a=\"2\"/>",
      "<row a=\"1\"b=\"2\"/>",
      "<row a=1/>",
      "<row a=\"<\"/>",
      "<row / >",
      "]]>",
      "a ]]> b",
      "&nbsp;",
      "& ",
      "&amp",
      "\x01",
      "\xC3(",
      "\xC0\x80",
      "\xED\xA0\x80",
      "\xEF\xBF\xBE",
      "\xF4\x90\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "\x80",
      "<row>",
      "<row><c>",
      "<",
  };
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(checkContent(content, parserOptions()), Outcome::kUnsure);
  }
}

// The content scanned, the parser reads on after it: its failures there stand.
TEST_P(XmlContentScan, TheParserJudgesWhatFollows) {
  const std::string document = kOpen + "<row><c r=\"A1\"/></row>" + "</sheetDat></ws>";
  const ContentScanRun run = runContentScan(document, kOpen.size(), "sheetData", 2, 7, {}, parserOptions());
  EXPECT_FALSE(run.parsed);
  EXPECT_EQ(run.scanned, Outcome::kMore);
}

// A tag too long to carry from one piece to the next is left to the parser.
TEST_P(XmlContentScan, BoundsWhatItCarries) {
  const std::string longValue(2 * XmlContentScanner::kMaxToken, 'v');
  const std::string document = kOpen + "<row a=\"" + longValue + "\"/>" + kClose;
  const XmlParserOptions options = parserOptions();
  EXPECT_EQ(runContentScan(document, kOpen.size(), "sheetData", 2, 4096, {}, options).scanned,
            Outcome::kUnsure);
  EXPECT_EQ(runContentScan(document, kOpen.size(), "sheetData", 2, document.size(), {}, options).scanned,
            Outcome::kEnded);
}

// Elements nested deeper than the scanner follows, or whose names, kept from one piece to the
// next, pass the room it keeps for them, are left to the parser, which takes them. Within one
// piece the names are not kept.
TEST_P(XmlContentScan, LeavesDeepNestingToTheParser) {
  auto nested = [](int depth, const std::string& name) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<" + name + ">";
      close += "</" + name + ">";
    }
    return open + close;
  };
  const std::string longName(1000, 'n');
  constexpr std::size_t kWhole = std::string::npos;
  struct Case {
    std::string what, content;
    std::size_t piece;
    Outcome outcome;
  } cases[] = {
      {"64 levels", nested(64, "e"), 16, Outcome::kEnded},
      {"65 levels", nested(65, "e"), 16, Outcome::kUnsure},
      {"65 levels, whole", nested(65, "e"), kWhole, Outcome::kUnsure},
      {"names of 1000 bytes, 4 levels", nested(4, longName), 1, Outcome::kEnded},
      {"names of 1000 bytes, 5 levels", nested(5, longName), 1, Outcome::kUnsure},
      {"names of 1000 bytes, 5 levels, pieces of 4 KiB", nested(5, longName), 4096, Outcome::kEnded},
      {"names of 1000 bytes, 5 levels, whole", nested(5, longName), kWhole, Outcome::kEnded},
  };
  const XmlParserOptions options = parserOptions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string document = kOpen + c.content + kClose;
    const std::size_t piece = std::min(c.piece, document.size());
    const ContentScanRun run = runContentScan(document, kOpen.size(), "sheetData", 2, piece, {}, options);
    EXPECT_TRUE(run.parsed);
    EXPECT_EQ(run.scanned, c.outcome);
    if (run.scanned == Outcome::kEnded) {
      EXPECT_EQ(run.scannedLines, run.lines);
    }
  }
}

// Random texts built from the pieces of the subset and from what lies just outside it: the
// scanner must never accept what the parser refuses, nor report other tags.
TEST_P(XmlContentScan, NeverAcceptsWhatTheParserRefuses) {
  constexpr std::size_t kCount = std::size(kContentPieces);
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int accepted = 0;
  int unsure = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string content;
    const int length = static_cast<int>(next() % 24);
    for (int i = 0; i < length; ++i) content += kContentPieces[next() % kCount];
    const std::string document = kOpen + content + kClose;
    const std::size_t piece = 1 + next() % 16;
    const TagDepths& depths = kDepths[next() % std::size(kDepths)];
    const ContentScanRun run = runContentScan(document, kOpen.size(), "sheetData", 2, piece, depths, parserOptions());
    if (run.scanned == Outcome::kEnded) {
      ++accepted;
      ASSERT_TRUE(run.parsed) << content;
      ASSERT_EQ(run.scannedLines, run.lines) << content;
    } else if (run.scanned == Outcome::kMore) {
      ASSERT_FALSE(run.parsed) << content;
    } else {
      ++unsure;
    }
  }
  // Both verdicts were reached often enough for the comparison to mean something.
  EXPECT_GT(accepted, 200);
  EXPECT_GT(unsure, 200);
}

}  // namespace

}  // namespace xs
