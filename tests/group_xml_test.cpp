/*
 * Compares whole outputs with literal XML, so a change in attribute order, spacing or escaping
 * fails a test. Each call pairs locations with ranges by index, and kGroupLook supplies the
 * expected opening part. The result holds either the text or an error, so the tests assert which
 * before reading it.
 */
#include "sparkline/group_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "support/group_look.h"

namespace xs {

namespace {

TEST(SparklineGroupXml, TwoSparklinesInTheirWrittenForm) {
  // Locations come first in the call, but each written sparkline puts its range, xm:f, before its
  // location, xm:sqref.
  auto xml = sparklineGroupXml({{"F1", "F2"}, {"Sheet1!A1:E1", "Sheet1!A2:E2"}});
  ASSERT_TRUE(xml) << xml.error().text;
  EXPECT_EQ(*xml,
            kGroupLook +
            R"(<x14:sparklines>)"
            R"(<x14:sparkline><xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>)"
            R"(<x14:sparkline><xm:f>Sheet1!A2:E2</xm:f><xm:sqref>F2</xm:sqref></x14:sparkline>)"
            R"(</x14:sparklines></x14:sparklineGroup>)");
}

TEST(SparklineGroupXml, TextsAreWrittenAsTheyCome) {
  // A trailing comma gives an empty pair; blanks stay; apostrophes and markup are escaped;
  // a location that is no cell reference is written unchanged.
  auto xml = sparklineGroupXml({{"F1", "", " G3 ", "not a cell"},
                                {"'My Sheet'!A1:E1", "", " A1:E1", "<a&b>"}});
  ASSERT_TRUE(xml) << xml.error().text;
  EXPECT_EQ(*xml,
            kGroupLook +
                R"(<x14:sparklines>)"
                R"(<x14:sparkline><xm:f>&#39;My Sheet&#39;!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>)"
                R"(<x14:sparkline><xm:f></xm:f><xm:sqref></xm:sqref></x14:sparkline>)"
                R"(<x14:sparkline><xm:f> A1:E1</xm:f><xm:sqref> G3 </xm:sqref></x14:sparkline>)"
                R"(<x14:sparkline><xm:f>&lt;a&amp;b&gt;</xm:f><xm:sqref>not a cell</xm:sqref></x14:sparkline>)"
                R"(</x14:sparklines></x14:sparklineGroup>)");
}

TEST(SparklineGroupXml, MarkersFollowTheEmptyCellsAttribute) {
  auto xml = sparklineGroupXml({{"F1"}, {"A1:E1"}, true});
  ASSERT_TRUE(xml) << xml.error().text;
  // Markers change the start tag, so it is spelled out here and kGroupLook gives only the part
  // from the colours on. If that tag were absent, find would return npos and substr would throw
  // std::out_of_range.
  const std::string start =
      R"(<x14:sparklineGroup type="line" displayEmptyCellsAs="gap" markers="1">)";
  EXPECT_EQ(*xml, start + kGroupLook.substr(kGroupLook.find("<x14:colorSeries")) +
                      R"(<x14:sparklines><x14:sparkline><xm:f>A1:E1</xm:f>)"
                      R"(<xm:sqref>F1</xm:sqref></x14:sparkline></x14:sparklines>)"
                      R"(</x14:sparklineGroup>)");
}

TEST(SparklineGroupXml, ListsOfDifferentLengthFail) {
  // Two locations against one range: the call fails as a whole instead of dropping F2.
  auto xml = sparklineGroupXml({{"F1", "F2"}, {"A1:E1"}});
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().text, "must have the same number of 'Location' and 'Range' parameters");
}

TEST(SparklineGroupXml, ContainerTags) {
  // Binds only the xm prefix; x14 has to be bound by an enclosing element.
  EXPECT_EQ(sparklineGroupsStartTag(),
            R"(<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)");
  EXPECT_EQ(kSparklineGroupsEndTag, "</x14:sparklineGroups>");
}

}  // namespace

}  // namespace xs
