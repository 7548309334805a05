// Long runs left out of what expat is given: the parse reports the same tags at the same
// offsets, the same text and the same failures as a parse of every byte, and expat holds
// little of a long comment, instruction, section or tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/reparse_deferral.h"
#include "support/xml_events.h"
#include "xml/xml.h"

namespace xs {

namespace {

class XmlRunTrim : public EachReparseDeferral {
 protected:
  // The fixture's options, with runs cut from minimum bytes on (0: none).
  XmlParserOptions cutFrom(std::size_t minimum) const {
    XmlParserOptions options = parserOptions();
    options.runTrim = minimum;
    return options;
  }
};
XS_INSTANTIATE_FOR_EACH_REPARSE_DEFERRAL(XmlRunTrim);

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST_P(XmlRunTrim, ReportsWhatAParseOfEveryByteReports) {
  const std::string lines = repeated("line é € 𝄞\n", 40);
  const std::string crlf = repeated("ab\r\ncd\r\r\n", 40);
  const std::string blanks = repeated(" \t\n \r\n", 40);
  struct Case {
    std::string what, document;
    bool shorter;  // whether some run is long enough to be cut
  } cases[] = {
      {"comment among tags", "<a>\n<!--" + lines + "-->\n<b x='1'/></a>", true},
      {"comment with dashes near its runs", "<a><!--" + repeated("x-y -", 60) + lines + "- -->\n<b/></a>", true},
      {"comment with a double dash after a run", "<a>\n<!--" + lines + "-- x -->\n<b/></a>", true},
      {"comment that ends with three dashes", "<a><!--" + lines + "--->\n</a>", true},
      {"comment never closed", "<a>\n<!--" + lines, true},
      {"comment with line ends of every kind", "<a>\n<!--" + crlf + "--><b>\n</c></a>", true},
      {"comment with a control character", "<a>\n<!--" + lines + "\x01" + lines + "--></a>", true},
      {"comment with U+FFFF", "<a>\n<!--" + lines + "\xEF\xBF\xBF" + lines + "--></a>", true},
      {"comment with a malformed sequence", "<a>\n<!--" + lines + "\xC3(" + lines + "--></a>", true},
      {"instruction among tags", "<?xml version=\"1.0\"?>\n<a><?pi " + lines + "?><b/>\n</a>", true},
      {"instruction with question marks", "<a><?pi " + repeated("a?b ?", 60) + lines + "?" "?>\n<b/></a>", true},
      {"instruction with a long target", "<a><?" + std::string(300, 't') + "?></a>", false},
      {"instruction named xml among tags", "<a>\n<?xml " + lines + "?></a>", true},
      {"declaration with long blanks", "<?xml" + blanks + "version=\"1.0\"" + blanks + "?>\n<a/>", true},
      {"declaration with a fault after blanks", "<?xml" + blanks + "version=\"1.0\"" + blanks + "x?>\n<a/>", true},
      {"blanks before a declaration", blanks + "<?xml version=\"1.0\"?><a/>", true},
      {"section among tags", "<a><![CDATA[" + repeated("x]y]]z ]", 40) + lines + "]]]>\n<b/></a>", true},
      {"section with ]]> in text after it", "<a><![CDATA[" + lines + "]]>\n" + lines + "]]></a>", true},
      {"blanks between tags", "<a>" + blanks + "<b/>" + blanks + "text" + blanks + "</a>" + blanks, true},
      {"blanks inside tags", "<a" + blanks + "x='1'" + blanks + "y" + blanks + "=" + blanks + "\"2\"" + blanks +
                                 "><b" + blanks + "/></a" + blanks + ">", true},
      {"blanks inside attribute values", "<a x='" + blanks + "&gt;" + blanks + "' y=\"" + blanks + "'\"/>", false},
      {"\">\" in attribute values, blanks in and around them",
       "<a x='>" + blanks + ">' y=\"a>b\">" + blanks + "<b z='>'/>" + blanks + "</a>", true},
      {"plain tags with \">\" in values, then a comment",
       repeated("<r a='>' b=\"x>y\">t</r>\n", 30) + "<!--" + lines + "-->" + repeated("<r a='>'/>", 30), true},
      {"blanks, then junk after the root", "<a/>" + blanks + "junk", true},
      {"blanks, then a mismatched tag", "<a>" + blanks + "<b>" + blanks + "</c></a>", true},
      {"blanks, then an unclosed root", "<a>" + blanks + "<b/>" + blanks, true},
      {"blanks after <", "<a><" + blanks + "b/></a>", true},
      {"blanks, then a document type", blanks + "<!DOCTYPE a [" + blanks + "]><a/>", true},
      {"document type, then long runs", "<!DOCTYPE a><a><!--" + lines + "--></a>", false},
      {"everything, many times", repeated("<r a='1'>" + blanks + "<!--" + lines + "--><?p " + lines + "?><![CDATA[" +
                                            lines + "]]>" + blanks + "</r>", 3),
       true},
  };
  for (const bool text : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (text ? ", text read" : ""));
      const std::string document = "<root>" + c.document + "</root>";
      std::uint64_t all = 0;
      const auto expected = xmlEventsInPieces(document, document.size(), text, cutFrom(0), &all);
      EXPECT_EQ(all, document.size());
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, document.size()}) {
        SCOPED_TRACE(piece);
        std::uint64_t given = 0;
        EXPECT_EQ(xmlEventsInPieces(document, piece, text, cutFrom(16), &given), expected);
        EXPECT_LE(given, document.size());
        // In pieces of one byte no run is ever two bytes long within a piece.
        if (piece > 1 && c.shorter && !text) {
          EXPECT_LT(given, document.size());
        }
      }
    }
  }
}

// Line ends after the root element, where expat would count a carriage return and line feed
// given in two calls as two lines: wherever the pieces end, with runs cut or not, a failure
// there names the document's own line, as a parse of the whole document in one call does.
TEST_P(XmlRunTrim, LineEndsAfterTheRootCountOnceWherePiecesEnd) {
  const std::string head = "<?xml version=\"1.0\"?>\n<worksheet><sheetData/> </worksheet>";
  struct Case {
    std::string what, tail;
    unsigned long line;  // of the failure
  } cases[] = {
      {"CR LF pairs, then junk", repeated("\r\n", 100) + "x", 102},
      {"CR LF pairs among blanks, then junk", repeated(" \r\n\t", 50) + "x", 52},
      {"lone returns and pairs, then junk", repeated("\r\r\n\n", 30) + "x", 92},
      {"a return at the very end", repeated("\r\n", 40) + "\r", 0},
      {"pairs, then a comment", repeated("\r\n", 40) + "<!--\r\n-->\r\n<b/>", 44},
  };
  for (const bool text : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (text ? ", text read" : ""));
      const std::string document = head + c.tail;
      const auto whole = xmlEventsInPieces(document, document.size(), text, cutFrom(0));
      EXPECT_EQ(whole.back(), c.line == 0 ? std::string("ok")
                                          : "failed: XML syntax error on line " + std::to_string(c.line) +
                                                ": junk after document element");
      for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(piece);
        for (const std::size_t trim : {std::size_t{0}, std::size_t{16}}) {
          EXPECT_EQ(xmlEventsInPieces(document, piece, text, cutFrom(trim)), whole) << trim;
        }
      }
    }
  }
}

// Every byte value and the characters of several bytes (and the sequences that are none), as
// units of the bodies built below; whether XML allows each is told here by hand.
struct Unit {
  std::string bytes;
  bool isChar;
};
std::vector<Unit> everyUnit() {
  std::vector<Unit> units;
  for (int byte = 0; byte < 256; ++byte) {
    const bool isChar = byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte <= 0x7F);
    units.push_back({std::string(1, static_cast<char>(byte)), isChar});
  }
  for (const char* good : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xEF\xBF\xBD", "\xED\x9F\xBF",
                           "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xC2\x80"}) {
    units.push_back({good, true});
  }
  for (const char* bad : {"\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xED\xA0\x80", "\xC0\x80", "\xE0\x9F\xBF",
                          "\xF4\x90\x80\x80", "\xC3("}) {
    units.push_back({bad, false});
  }
  // The ends of markup, with a byte that begins them once more: characters all, which a body
  // may hold or not (mayFollow tells).
  for (const char* end : {"--->", "-->", "??" "?>", "?>", "]]]>", "]]]]>", "]]>", "]]", "<!--", "]]\r\n>"}) {
    units.push_back({end, true});
  }
  return units;
}

// A construct with a body: where the body stands in a document, what it may hold (its end
// aside), and whether the trimmer cuts it, by whether the handler reads text.
struct Construct {
  std::string what, before, after;
  bool blanksOnly;
  std::string_view forbidden;  // what the body may not hold ("" nothing)
  bool cutWithText, cutWithoutText;
};
const Construct kConstructs[] = {
    {"comment", "<root><a/><!--", "--><b/></root>", false, "--", true, true},
    {"instruction", "<root><a/><?pi ", "?><b/></root>", false, "?>", true, true},
    {"section", "<root><a/><![CDATA[", "]]><b/></root>", false, "]]>", false, true},
    {"text", "<root><a>", "</a></root>", false, "]]>", false, false},
    {"text after an empty tag", "<root><a/>", "<b/></root>", false, "]]>", false, false},
    {"text after an end tag", "<root><a></a>", "<b/></root>", false, "]]>", false, false},
    {"text before the root", "", "<root/>", false, "]]>", false, false},
    {"text after the root", "<root></root>", "", false, "]]>", false, false},
    // Left open: the body runs to the document's end, where expat judges what it holds by
    // the bytes that are left.
    {"comment left open", "<root><a/><!--", "", false, "--", false, false},
    {"instruction left open", "<root><a/><?pi ", "", false, "?>", false, false},
    {"section left open", "<root><a/><![CDATA[", "", false, "]]>", false, false},
    {"text left open", "<root><a>", "", false, "]]>", false, false},
    {"blanks between tags", "<root><a/>", "<b/></root>", true, "", false, true},
    {"blanks in a tag", "<root><a", "x='1'/></root>", true, "", true, true},
    {"blanks after the root", "<root/>", "", true, "", false, true},
    {"blanks in the declaration", "<?xml", "version='1.0'?><root/>", true, "", true, true},
};

// Whether unit may stand next in a body of the construct that holds body so far.
bool mayFollow(const Construct& c, const std::string& body, const Unit& unit) {
  if (!unit.isChar) return false;
  for (const char b : unit.bytes) {
    if (c.blanksOnly && b != ' ' && b != '\t' && b != '\n' && b != '\r') return false;
    if (c.what.starts_with("text") && (b == '<' || b == '&')) return false;
  }
  const std::string joined = body.substr(body.size() - std::min<std::size_t>(body.size(), 2)) + unit.bytes;
  return c.forbidden.empty() || joined.find(c.forbidden) == std::string::npos;
}

// Runs built from every unit in every construct: the unit repeated, the unit mixed with any
// characters, and the unit mixed densely with the bytes that may begin or end markup, so that
// runs of one byte, long runs and every byte that ends a run all occur; pieces cut them
// anywhere. (a) The parse with runs cut reports exactly
// what the parse of every byte reports, faults included. (b) Where the body holds only what
// the construct allows and the construct is one the trimmer cuts, expat is given little more
// of it than the shortest run cut, whichever bytes it is made of.
TEST_P(XmlRunTrim, CutsEveryRunThatAConstructAllows) {
  const std::vector<Unit> units = everyUnit();
  std::vector<const Unit*> charUnits, edgeUnits;
  for (const Unit& unit : units) {
    if (unit.isChar) charUnits.push_back(&unit);
    if (unit.bytes.size() == 1 && std::string_view("-?]>\r\n&;").find(unit.bytes[0]) != std::string_view::npos) {
      edgeUnits.push_back(&unit);
    }
  }
  std::uint64_t random = 0x2545F4914F6CDD1Du;
  auto next = [&random] {
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    return random;
  };
  constexpr std::size_t kMinRun = 16;
  int bounded = 0;
  for (const Construct& c : kConstructs) {
    for (const Unit& unit : units) {
      for (const int mix : {0, 1, 2}) {
        const std::vector<const Unit*>& others = mix == 1 ? charUnits : edgeUnits;
        std::string body;
        bool allowed = true;
        while (body.size() < 300) {
          const Unit& add = mix != 0 && next() % 2 == 0 ? *others[next() % others.size()] : unit;
          allowed = allowed && mayFollow(c, body, add);
          body += add.bytes;
        }
        // A body's end must not begin the construct's end.
        if (!c.blanksOnly) body += 'x';
        const std::string document = c.before + body + c.after;
        for (const bool text : {false, true}) {
          SCOPED_TRACE(c.what + (mix == 0 ? ", only " : mix == 1 ? ", mixed with " : ", mixed with edges, ") + "unit " +
                       std::to_string(static_cast<unsigned char>(unit.bytes[0])) + "/" +
                       std::to_string(unit.bytes.size()) + (text ? ", text read" : ""));
          for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{36}, std::size_t{64},
                                          document.size()}) {
            SCOPED_TRACE(piece);
            const auto expected = xmlEventsInPieces(document, piece, text, cutFrom(0));
            std::uint64_t given = 0;
            ASSERT_EQ(xmlEventsInPieces(document, piece, text, cutFrom(kMinRun), &given), expected);
            if (!allowed || !(text ? c.cutWithText : c.cutWithoutText) || piece < 64) continue;
            ASSERT_EQ(expected.back(), "ok");
            const std::size_t pieces = document.size() / piece + 1;
            EXPECT_LE(given, document.size() - body.size() + kMinRun + 8 * pieces);
            ++bounded;
          }
        }
      }
    }
  }
  // The bound was checked for every unit that is a character, in every construct that allows it.
  EXPECT_GT(bounded, 500);
}

// A document that streams in pieces: expat holds a few pieces of it, whatever the length of
// one comment, instruction or tag, which it would otherwise hold whole. A section, which
// expat reads as text, and a stretch of blanks are given to it short all the same.
TEST_P(XmlRunTrim, ExpatHoldsLittleOfALongToken) {
  constexpr std::size_t kLong = std::size_t{4} << 20, kPiece = 64 << 10;
  // Every byte that could begin the end of the markup is there, and the pieces cut
  // characters in two.
  const std::string body = repeated("words é 𝄞 -?]x]]y\r\n", kLong / 24);
  const std::string blanks(kLong, ' ');
  // DEL among every other byte: a run of one byte each, were it no character of a run.
  const std::string withDel = repeated("a\x7F\x7F-\x7F?\x7F]\x7F \x7F\t", kLong / 16);
  struct Case {
    std::string document;
    bool heldWhole;  // whether expat holds it whole when given every byte
  } cases[] = {
      {"<a><b/><!--" + body + "--><b/></a>", true},
      {"<a><b/><?pi " + body + "?><b/></a>", true},
      {"<a><b/><!--" + withDel + "--><b/></a>", true},
      {"<a><b/><?pi " + withDel + "?><b/></a>", true},
      {"<a><b/><![CDATA[" + withDel + "]]><b/></a>", false},
      {"<a><b" + blanks + "x='1'" + blanks + "/></a>", true},
      {"<a><b/><![CDATA[" + body + "]]><b/></a>", false},
      {"<a><b/>" + blanks + "<b/></a>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 16));
    for (const std::size_t trim : {kXmlRunTrimDefault, std::size_t{0}}) {
      resetXmlParserMemoryPeak();
      const std::size_t before = xmlParserMemory().held;
      std::uint64_t given = 0;
      const auto events = xmlEventsInPieces(c.document, kPiece, false, cutFrom(trim), &given);
      ASSERT_EQ(events.back(), "ok");
      const std::size_t peak = xmlParserMemory().peak - before;
      if (trim == 0 && c.heldWhole) {
        EXPECT_GT(peak, kLong);  // the measure sees the token held whole
      } else if (trim != 0) {
        EXPECT_LT(peak, 8 * kPiece);
        EXPECT_LT(given, kLong / 8);
      }
    }
  }
}

}  // namespace

}  // namespace xs
