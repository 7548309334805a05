#include "xml/xml.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/reparse_deferral.h"

namespace xs {

namespace {

// Records every tag as "start NAME depth [begin,end)" / "end NAME depth [begin,end)".
class Recorder : public XmlHandler {
 public:
  std::vector<std::string> events;
  std::string_view document;
  void onStart(const XmlTag& tag) override { record("start", tag); }
  void onEnd(const XmlTag& tag) override { record("end", tag); }
  void onBriefStart(const XmlBriefTag& tag) override {
    events.push_back("brief " + std::string(tag.name) + " " + std::to_string(tag.depth) + " '" +
                     std::string(document.substr(tag.begin, tag.end - tag.begin)) + "' " +
                     (tag.hasValue ? "[" + std::string(tag.value) + "]" : "absent"));
  }

 private:
  void record(const char* kind, const XmlTag& tag) {
    events.push_back(std::string(kind) + " " + std::string(tag.name) + " " +
                     std::to_string(tag.depth) + " '" +
                     std::string(document.substr(tag.begin, tag.end - tag.begin)) + "'");
  }
};

TEST(Xml, ReportsTheBytesOfEveryTag) {
  std::string doc = "<?xml version=\"1.0\"?>\n<a x=\"1\"><p:b/><c>t</c ></a>";
  Recorder r;
  r.document = doc;
  ASSERT_TRUE(parseXml(doc, r));
  std::vector<std::string> expected = {
      "start a 0 '<a x=\"1\">'", "start p:b 1 '<p:b/>'", "end p:b 1 ''",
      "start c 1 '<c>'",         "end c 1 '</c >'",      "end a 0 '</a>'",
  };
  EXPECT_EQ(r.events, expected);
}

TEST(Xml, TagsBelowTheMaximumDepthAreNotReported) {
  std::string doc = "<a><b><c x='1'><d/></c><e/></b><f/></a>";
  Recorder r;
  r.document = doc;
  r.maxDepth = 1;
  ASSERT_TRUE(parseXml(doc, r));
  std::vector<std::string> expected = {
      "start a 0 '<a>'", "start b 1 '<b>'", "end b 1 '</b>'",
      "start f 1 '<f/>'", "end f 1 ''",     "end a 0 '</a>'",
  };
  EXPECT_EQ(r.events, expected);
  // Unreported tags are still parsed.
  Recorder bad;
  bad.maxDepth = 0;
  auto parsed = parseXml("<a><b><c></b></c></a>", bad);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text, "XML syntax error on line 1: mismatched tag");
}

// End tags deeper than maxEndDepth are not reported; start tags down to maxDepth still are,
// at their right depths.
TEST(Xml, EndTagsBelowTheirOwnMaximumDepthAreNotReported) {
  std::string doc = "<a><b><c x='1'><d/></c><e/></b><f/></a>";
  Recorder r;
  r.document = doc;
  r.maxEndDepth = 0;
  r.maxDepth = 2;
  ASSERT_TRUE(parseXml(doc, r));
  std::vector<std::string> expected = {
      "start a 0 '<a>'", "start b 1 '<b>'", "start c 2 '<c x='1'>'",
      "start e 2 '<e/>'", "start f 1 '<f/>'", "end a 0 '</a>'",
  };
  EXPECT_EQ(r.events, expected);
  // Unreported end tags are still matched.
  const std::string badDoc = "<a><b></c></a>";
  Recorder bad;
  bad.document = badDoc;
  bad.maxEndDepth = 0;
  auto parsed = parseXml(badDoc, bad);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text, "XML syntax error on line 1: mismatched tag");
}

// From briefDepth on, start tags come by onBriefStart with the one attribute asked for,
// unescaped; end tags come as ever, and the depths above are reported whole.
TEST(Xml, DeepStartTagsAreReportedBriefly) {
  const std::string doc = "<a r='0'><b x='1'><c r=\"A&amp;1\" s='2'/><p:c s=\"3\"><d r=\"4\"/></p:c></b></a>";
  Recorder r;
  r.document = doc;
  r.briefDepth = 2;
  r.briefAttribute = "r";
  ASSERT_TRUE(parseXml(doc, r));
  const std::vector<std::string> expected = {
      "start a 0 '<a r='0'>'",
      "start b 1 '<b x='1'>'",
      "brief c 2 '<c r=\"A&amp;1\" s='2'/>' [A&1]",
      "end c 2 ''",
      "brief p:c 2 '<p:c s=\"3\">' absent",
      "brief d 3 '<d r=\"4\"/>' [4]",
      "end d 3 ''",
      "end p:c 2 '</p:c>'",
      "end b 1 '</b>'",
      "end a 0 '</a>'",
  };
  EXPECT_EQ(r.events, expected);
}

// Names are compared as the parser hands them over, unmeasured; they compare as their views
// would, and the local name is the one splitXmlName gives.
TEST(Xml, NamesCompareWithoutBeingMeasured) {
  const char* names[] = {"c", "cc", "", "x:c", ":c", "a:b:c", "x:", "r", "x:cc", "xc", "ab:c", "::c"};
  const std::string_view others[] = {"c", "cc", "", "x:c", ":c", "b:c", "x", "r",
                                     std::string_view("c\0", 2), std::string_view("\0", 1)};
  for (const char* name : names) {
    for (std::string_view other : others) {
      SCOPED_TRACE(std::string(name) + " / " + std::string(other));
      EXPECT_EQ(XmlNameText(name) == other, std::string_view(name) == other);
      XmlBriefTag brief;
      brief.name = name;
      EXPECT_EQ(brief.hasLocalName(other), splitXmlName(name).localName == other);
    }
  }
  const char* attributes[] = {"rr", "1", "x:r", "2", "r", "3", nullptr};
  XmlTag tag;
  tag.setAttributes(attributes);
  EXPECT_EQ(tag.attributeCount(), 3u);
  EXPECT_STREQ(tag.attribute("r"), "3");
  EXPECT_STREQ(tag.attribute("x:r"), "2");
  EXPECT_EQ(tag.attribute("x"), nullptr);
  EXPECT_EQ(tag.attribute(std::string_view("r\0", 2)), nullptr);
  EXPECT_EQ(XmlTag().attributeCount(), 0u);
  EXPECT_EQ(XmlTag().attribute("r"), nullptr);
}

// A document fed in pieces of any size gives the same events and offsets.
TEST(Xml, AStreamInPiecesReportsTheSameOffsets) {
  std::string doc = "<?xml version=\"1.0\"?>\n<a x=\"\xC3\xA9\"><p:b/><c>t\xF0\x9D\x84\x9E</c ></a>";
  Recorder whole;
  whole.document = doc;
  ASSERT_TRUE(parseXml(doc, whole));
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    Recorder r;
    r.document = doc;
    XmlStreamParser parser(r);
    for (std::size_t at = 0; at < doc.size(); at += piece) {
      const std::size_t length = std::min(piece, doc.size() - at);
      auto buffer = parser.buffer(length);
      ASSERT_TRUE(buffer);
      std::copy_n(doc.data() + at, length, buffer->data());
      ASSERT_TRUE(parser.parse(length, at + length == doc.size()));
    }
    EXPECT_EQ(r.events, whole.events) << piece;
  }
}

// A flush after each piece makes the parser report every tag as soon as its last byte has
// been given, and every fault of the text so far, whether or not it defers a cut token: the
// hand-over to the fast check of a sheet's rows relies on that.
class XmlStreamFlush : public EachReparseDeferral {};
XS_INSTANTIATE_FOR_EACH_REPARSE_DEFERRAL(XmlStreamFlush);

TEST_P(XmlStreamFlush, ReportsEachTagOnceItsBytesAreIn) {
  // Long names and attributes, so that a deferring parser holds tags back across pieces.
  const std::string doc = "<?xml version=\"1.0\"?>\n<root><averyveryverylongname a=\"" +
                          std::string(40, 'v') + "\">text \xC3\xA9</averyveryverylongname>"
                          "<b/><c   x='1'   y='2'  ></c></root>";
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
    SCOPED_TRACE(piece);
    struct : XmlHandler {
      std::uint64_t lastEnd = 0;
      void onStart(const XmlTag& tag) override { lastEnd = tag.end; }
      void onEnd(const XmlTag& tag) override { lastEnd = tag.end; }
    } h;
    XmlStreamParser parser(h, parserOptions());
    for (std::size_t at = 0; at < doc.size(); at += piece) {
      const std::size_t length = std::min(piece, doc.size() - at);
      auto buffer = parser.buffer(length);
      ASSERT_TRUE(buffer);
      std::copy_n(doc.data() + at, length, buffer->data());
      ASSERT_TRUE(parser.parse(length, false));
      ASSERT_TRUE(parser.flush());
      // Every '>' after the declaration ends a tag: the last one given has been reported.
      const std::size_t close = std::string_view(doc).substr(0, at + length).rfind('>');
      if (close != std::string_view::npos && close > doc.find("?>") + 1) {
        EXPECT_EQ(h.lastEnd, close + 1) << doc.substr(0, at + length);
      }
    }
    ASSERT_TRUE(parser.parse(0, true));
  }
}

// Two parsers made at once, one deferring and one not, fed the same long tag a byte at a
// time: each keeps its own way. The one that does not defer reports the tag with its last
// byte; the one that defers, later.
TEST(XmlParserOptions, DeferralIsEachParsersOwn) {
  if (!canChooseReparseDeferral()) GTEST_SKIP() << "the parser library offers no choice";
  const std::string doc = "<root><tag a=\"" + std::string(4000, 'v') + "\"/>" + std::string(8000, ' ') + "</root>";
  const std::size_t tagEnd = doc.find("/>") + 2;
  struct Seen : XmlHandler {
    std::size_t given = 0;
    std::size_t reportedAt = 0;  // the bytes given when the tag was reported
    void onStart(const XmlTag& tag) override {
      if (tag.depth == 1) reportedAt = given;
    }
  } deferring, notDeferring;
  XmlStreamParser first(deferring, {.deferral = ReparseDeferral::kOn});
  XmlStreamParser second(notDeferring, {.deferral = ReparseDeferral::kOff});
  for (std::size_t at = 0; at < doc.size(); ++at) {
    for (auto [parser, seen] : {std::pair{&first, &deferring}, std::pair{&second, &notDeferring}}) {
      auto buffer = parser->buffer(1);
      ASSERT_TRUE(buffer);
      (*buffer)[0] = doc[at];
      seen->given = at + 1;
      ASSERT_TRUE(parser->parse(1, at + 1 == doc.size()));
    }
  }
  EXPECT_EQ(notDeferring.reportedAt, tagEnd);
  EXPECT_GT(deferring.reportedAt, tagEnd);
}

TEST_P(XmlStreamFlush, ReportsFaultsInTheTextSoFar) {
  const std::string doc = "<root><abcdefgh></abcdefgX><more/>";
  const std::size_t faultEnd = doc.find("<more");
  for (std::size_t piece = 1; piece <= 6; ++piece) {
    SCOPED_TRACE(piece);
    XmlHandler h;
    XmlStreamParser parser(h, parserOptions());
    Status result;
    for (std::size_t at = 0; at < faultEnd && result; at += piece) {
      const std::size_t length = std::min(piece, faultEnd - at);
      auto buffer = parser.buffer(length);
      ASSERT_TRUE(buffer);
      std::copy_n(doc.data() + at, length, buffer->data());
      result = parser.parse(length, false);
      if (result) result = parser.flush();
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "XML syntax error on line 1: mismatched tag");
  }
}

TEST(Xml, AttributesComeAsWrittenAndUnescaped) {
  struct : XmlHandler {
    std::vector<XmlAttribute> attributes;
    void onStart(const XmlTag& tag) override {
      if (tag.depth == 0) attributes = tag.attributeList();
    }
  } h;
  ASSERT_TRUE(parseXml("<w xmlns=\"u\" xmlns:mc=\"m\" mc:Ignorable=\"x14ac &amp; &#34;\"/>", h));
  std::vector<XmlAttribute> expected = {
      {"", "xmlns", "u"}, {"xmlns", "mc", "m"}, {"mc", "Ignorable", "x14ac & \""}};
  EXPECT_EQ(h.attributes, expected);
}

TEST(Xml, MalformedDocumentsFailWithTheLine) {
  struct Case {
    std::string doc, text;
  } cases[] = {
      {"<a>\n<b></a>", "XML syntax error on line 2: mismatched tag"},
      {"<a>", "XML syntax error on line 1: no element found"},
      {"", "XML syntax error on line 1: no element found"},
      {"<a></a><b/>", "XML syntax error on line 1: junk after document element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    XmlHandler h;
    auto result = parseXml(c.doc, h);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.text);
  }
}

TEST(Xml, UndeclaredPrefixesRead) {
  XmlHandler h;
  EXPECT_TRUE(parseXml("<extLst><ext uri=\"u\"><x14:a xm:f=\"1\"/></ext></extLst>", h));
}

// A document type declaration is refused wherever it stands, before any of its entities or
// attribute defaults can take effect; an external entity is never loaded.
TEST(Xml, DocumentTypeDeclarationsAreRefused) {
  struct Case {
    std::string doc, text;
  } cases[] = {
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>[&e;]</a>",
       "xml: document type declaration on line 1 not allowed"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE worksheet [<!ENTITY co \"ACME\">]>\n"
       "<worksheet><c><is><t>&co;</t></is></c></worksheet>",
       "xml: document type declaration on line 2 not allowed"},
      {"<!DOCTYPE worksheet [<!ATTLIST c t CDATA \"str\">]><worksheet><c>1</c></worksheet>",
       "xml: document type declaration on line 1 not allowed"},
      {"<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>",
       "xml: document type declaration on line 1 not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    struct : XmlHandler {
      std::string events;
      void onStart(const XmlTag& tag) override { events += "<" + std::string(tag.name); }
      void onText(std::string_view t) override { events += t; }
    } h;
    h.receivesText = true;
    auto result = parseXml(c.doc, h);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.text);
    EXPECT_EQ(h.events, "") << "the parse went on past the declaration";
  }
}

TEST(Xml, StopEndsTheParseWithSuccess) {
  struct : XmlHandler {
    int starts = 0;
    void onStart(const XmlTag&) override {
      ++starts;
      stop = true;
    }
  } h;
  EXPECT_TRUE(parseXml("<a><b/><c/></a> this is not reached <", h));
  EXPECT_EQ(h.starts, 1);
}

}  // namespace

namespace {

// Large documents reach the parser in pieces; tags that straddle two pieces still report
// the bytes of the whole document.
TEST(Xml, SpansHoldAcrossPiecesOfALargeDocument) {
  std::string doc = "<a>";
  while (doc.size() < (std::size_t{1} << 20) - 5) doc += "<b>x</b>";
  doc += "<c r=\"straddles the piece boundary\">text</c></a>";
  ASSERT_GT(doc.size(), std::size_t{1} << 20);
  struct : XmlHandler {
    std::string_view document;
    std::string start, end;
    void onStart(const XmlTag& tag) override {
      if (tag.name == "c") start = document.substr(tag.begin, tag.end - tag.begin);
    }
    void onEnd(const XmlTag& tag) override {
      if (tag.name == "c") end = document.substr(tag.begin, tag.end - tag.begin);
    }
  } h;
  h.document = doc;
  ASSERT_TRUE(parseXml(doc, h));
  EXPECT_EQ(h.start, "<c r=\"straddles the piece boundary\">");
  EXPECT_EQ(h.end, "</c>");
}

}  // namespace

}  // namespace xs
