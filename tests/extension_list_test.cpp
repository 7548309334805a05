/*
 * Merges a sparkline group into extension lists given as text and compares the result with the
 * exact text expected. Most tests go through merged, which hands the list and kNew to
 * mergedExtensionList; where the list has no sparkline entry to extend, kNewEntry is the entry
 * that must appear. Other tests call the single steps, reading, ranking and merging, on their own.
 * Malformed input is checked against the message parseXml gives for the same text. The last test
 * runs read, merge, order and write one after another and requires the same text as the single
 * call.
 */
#include "sparkline/extension_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sparkline/group_reader.h"
#include "support/group_look.h"
#include "support/xml_print.h"

namespace xs {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExtensionEntry and outside the unnamed one below. Attributes are printed as a count, so two
// entries that differ just in an attribute's name or value look alike in a failure message.
void PrintTo(const ExtensionEntry& e, std::ostream* os) {
  *os << "{uri " << e.uri << ", " << e.attributes.size() << " attributes, content " << e.content
      << "}";
}

namespace {

// A stand-in for the new group: the merge treats it as opaque text.
const std::string kNew = "<x14:sparklineGroup>NEW</x14:sparklineGroup>";
// Has to be defined before kNewEntry, which is built from it: constants of one source file are
// initialized in the order they are written.
const std::string kContainerEnd = "</x14:sparklineGroups>";
// The uri is spelled out here instead of taken from kSparklineUri, so this expected text doesn't
// follow a change of that constant.
const std::string kNewEntry = R"(<ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}">)" +
                              kContainerStart + kNew + kContainerEnd + "</ext>";

// A failed merge is reported with its error text and yields an empty string, so the caller's
// comparison fails too and the test runs on instead of reading a missing value.
std::string merged(std::optional<std::string> content, std::string_view prefix = "") {
  auto result = mergedExtensionList(content, kNew, prefix);
  EXPECT_TRUE(result) << result.error().text;
  return result ? *result : std::string();
}

// No list, an empty one and one of blanks alone all count as having no entries; the blanks are not
// carried into the output.
TEST(ExtensionList, WithoutAListOneSparklineEntryIsWritten) {
  EXPECT_EQ(merged(std::nullopt), kNewEntry);
  EXPECT_EQ(merged(""), kNewEntry);
  EXPECT_EQ(merged(" \n "), kNewEntry);
}

TEST(ExtensionList, ExistingGroupsAreKeptByteForByte) {
  // The existing groups use an empty-element tag, an entity and odd blanks, all kept; the
  // old container's attributes are replaced; the entry's other attributes come before uri.
  const std::string groups =
      "<x14:sparklineGroup  displayEmptyCellsAs=\"gap\" lineWeight=\"1.5\">"
      "<x14:colorSeries theme=\"4\"/><x14:sparklines>\n  <x14:sparkline>"
      "<xm:f>&apos;A&quot;B&apos;!A1:B1</xm:f><xm:sqref>C1</xm:sqref></x14:sparkline>"
      "</x14:sparklines></x14:sparklineGroup>";
  const std::string foreign =
      R"(<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14="http://x14"><x14:conditionalFormattings/></ext>)";
  const std::string list =
      R"(<ext xmlns:x14="http://x14" uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}">)"
      R"(<x14:sparklineGroups xmlns:xm="http://xm" other="1">)" +
      groups + "</x14:sparklineGroups></ext>\n" + foreign;

  // The sparkline entry stands first in the input but has rank 2, so the entry of rank 0 moves
  // ahead of it. The line break between the two entries is gone, and uri is written after the
  // other attributes, also for the foreign entry, which had it first.
  EXPECT_EQ(merged(list),
            // rank 0 before the sparkline entry; its attributes written back in order
            R"(<ext xmlns:x14="http://x14" uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}">)"
            R"(<x14:conditionalFormattings/></ext>)"
            R"(<ext xmlns:x14="http://x14" uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}">)" +
                kContainerStart + groups + kNew + kContainerEnd + "</ext>");
}

TEST(ExtensionList, ContainerContentCases) {
  struct Case {
    const char* name;
    std::string content;
    std::string kept;  // the groups found inside the container
  };
  // Blanks inside the container belong to the kept text, as " <g/> " shows, while blanks, comments
  // and further elements outside it are dropped. The container's own prefix doesn't matter: it is
  // replaced by kContainerStart in each case.
  const Case cases[] = {
      {"empty-element ext", "", ""},
      {"blank content", "\n  ", ""},
      {"empty-element container", "<x14:sparklineGroups/>", ""},
      {"other prefix", "<s:sparklineGroups xmlns:s=\"u\"><s:g/></s:sparklineGroups>", "<s:g/>"},
      {"default namespace", "<sparklineGroups xmlns=\"u\"> <g/> </sparklineGroups>", " <g/> "},
      {"comment before, blanks after", "<!-- c --><x14:sparklineGroups><g/></x14:sparklineGroups>\n",
       "<g/>"},
      {"only the first element is read", "<x14:sparklineGroups><g/></x14:sparklineGroups><h/>",
       "<g/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty content is given as an empty-element ext, so the first case covers that form; the
    // blank content takes the other branch and gets a start and an end tag.
    const std::string list = c.content.empty()
                                 ? "<ext uri=\"" + kSparklineUri + "\"/>"
                                 : "<ext uri=\"" + kSparklineUri + "\">" + c.content + "</ext>";
    EXPECT_EQ(merged(list), "<ext uri=\"" + kSparklineUri + "\">" + kContainerStart + c.kept +
                                kNew + kContainerEnd + "</ext>");
  }
}

TEST(ExtensionList, EverySparklineEntryGetsTheGroup) {
  const std::string list = "<ext uri=\"" + kSparklineUri + "\"><x14:sparklineGroups>A" +
                           kContainerEnd + "</ext><ext uri=\"" + kSparklineUri +
                           "\"><x14:sparklineGroups>B" + kContainerEnd + "</ext>";
  EXPECT_EQ(merged(list), "<ext uri=\"" + kSparklineUri + "\">" + kContainerStart + "A" + kNew +
                              kContainerEnd + "</ext><ext uri=\"" + kSparklineUri + "\">" +
                              kContainerStart + "B" + kNew + kContainerEnd + "</ext>");
}

TEST(ExtensionList, UriDifferingInCaseIsNotMergedButRanksWithSparklines) {
  // The lower-case entry is not merged into, so a new entry is appended; both rank 2 and keep
  // their order, after the unlisted entry that followed them.
  const std::string lowerCase =
      R"(<ext uri="{05c60535-1f16-4fd2-b633-f4f36f0b64e0}"><x14:sparklineGroups>OLD</x14:sparklineGroups></ext>)";
  const std::string unlisted = R"(<ext uri="{11111111-0000-0000-0000-000000000000}">U</ext>)";
  // An unlisted uri has rank -1 and so sorts before rank 2, although it came second in the input.
  EXPECT_EQ(merged(lowerCase + unlisted), unlisted + lowerCase + kNewEntry);
}

TEST(ExtensionList, EntriesAreOrderedByRank) {
  // The uri doubles as the entry's content, so a content that ended up under another entry's uri
  // would show in the comparison.
  const auto entry = [](std::string uri) { return "<ext uri=\"" + uri + "\">" + uri + "</ext>"; };
  const std::string rank0 = entry("{78C0D931-6437-407d-A8EE-F0AAD7539E65}");
  const std::string rank1LowerCase = entry("{cce6a557-97bc-4b89-adb6-d9c93caab3df}");
  const std::string rank3 = entry("{A8765BA9-456A-4dab-B4F3-ACF838C121DE}");
  const std::string rank4 = entry("{FC87AEE6-9EDD-4A0A-B7FB-166176984837}");
  const std::string rank5 = entry("{01252117-D84E-4E92-8308-4BE1C098FCBB}");
  const std::string rank6 = entry("{F7C9EE02-42E1-4005-9D12-6889AFFD525C}");
  const std::string rank7 = entry("{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}");
  const std::string rank8 = entry("{7E03D99C-DC04-49d9-9315-930204A7B6E9}");
  const std::string rank9 = entry("{FCE6A71B-6B00-49CD-AB44-F6B1AE7CDE65}");
  const std::string unlistedA = entry("{AAAAAAAA-0000-0000-0000-000000000000}");
  // The lambda gives <ext uri=""></ext> here, and the expected text has <ext></ext>: an empty uri
  // is written like a missing one.
  const std::string unlistedB = entry("");  // no uri at all: written without one
  const std::string input = rank9 + rank3 + unlistedA + rank8 + rank0 + rank7 + rank4 +
                            rank1LowerCase + rank6 + unlistedB + rank5;
  // The input holds ranks 0, 1 and 3 to 9 but no sparkline entry, so the new one has to be sorted
  // into the gap at rank 2 and not left at the end.
  EXPECT_EQ(merged(input), unlistedA + "<ext></ext>" + rank0 + rank1LowerCase + kNewEntry + rank3 +
                               rank4 + rank5 + rank6 + rank7 + rank8 + rank9);
}

TEST(ExtensionList, LongListsKeepTheOrderOfEqualRanks) {
  // Long enough that a sort which is not stable would show it.
  const std::string rank0 = "{78C0D931-6437-407d-A8EE-F0AAD7539E65}";
  std::string input, unlisted, listed;
  for (int i = 0; i < 60; ++i) {
    // Of the 60 entries, 20 get rank 0 and 40 are unlisted. The unlisted uris repeat: 1 and 8 both
    // get "{unlisted 1}", with others between them, so ordering or grouping by uri instead of by
    // rank would change the result.
    const std::string uri = i % 3 == 0 ? rank0 : "{unlisted " + std::to_string(i % 7) + "}";
    const std::string entry = "<ext uri=\"" + uri + "\">" + std::to_string(i) + "</ext>";
    input += entry;
    (uri == rank0 ? listed : unlisted) += entry;
  }
  EXPECT_EQ(merged(input), unlisted + listed + kNewEntry);
}

// Letter case is ignored, but the whole uri has to match: the fourth one lacks just its last digit
// and is unlisted.
TEST(ExtensionList, RankTable) {
  EXPECT_EQ(extensionRank("{78C0D931-6437-407d-A8EE-F0AAD7539E65}"), 0);
  EXPECT_EQ(extensionRank("{05C60535-1F16-4FD2-B633-F4F36F0B64E0}"), 2);
  EXPECT_EQ(extensionRank("{fce6a71b-6b00-49cd-ab44-f6b1ae7cde65}"), 9);
  EXPECT_EQ(extensionRank("{78C0D931-6437-407d-A8EE-F0AAD7539E6}"), -1);
  EXPECT_EQ(extensionRank(""), -1);
}

TEST(ExtensionList, PrefixedWorksheetAndOtherChildren) {
  // Any prefix of ext is read; other children are dropped; the entries are written with the
  // worksheet's SpreadsheetML prefix; attribute values are escaped again.
  const std::string list =
      "\n  <x:ext a=\"1&amp;&quot;2\" uri=\"{U}\"><y/></x:ext>\n  <x:note>dropped</x:note>"
      "<ext xmlns:p=\"urn:p\" p:uri=\"kept\" uri=\"" + kSparklineUri +
      "\"><x14:sparklineGroups>OLD</x14:sparklineGroups></ext>";
  // The reference &quot; is decoded on reading and comes back as &#34;, the same character in
  // another spelling. The attribute p:uri stays an ordinary attribute and isn't taken for the
  // entry's uri, or the second entry would not be recognized as the sparkline one.
  EXPECT_EQ(merged(list, "x"),
            "<x:ext a=\"1&amp;&#34;2\" uri=\"{U}\"><y/></x:ext>"
            "<x:ext xmlns:p=\"urn:p\" p:uri=\"kept\" uri=\"" + kSparklineUri + "\">" +
                kContainerStart + "OLD" + kNew + kContainerEnd + "</x:ext>");
  EXPECT_EQ(merged(std::nullopt, "x"), "<x:ext uri=\"" + kSparklineUri + "\">" + kContainerStart +
                                           kNew + kContainerEnd + "</x:ext>");
}

TEST(ExtensionList, ReadKeepsRawContentAndAttributes) {
  auto entries = readExtensionList(
      R"(<ext xmlns:x14="n" uri="{U}"><a  b='1'>&amp;</a></ext><x14:ext uri="{V}"/>)");
  ASSERT_TRUE(entries) << entries.error().text;
  // The uri is held apart from the other attributes, which are split into prefix, name and value.
  // Content stays as it stood, with its double blank, single quotes and &amp; untouched.
  const std::vector<ExtensionEntry> expected = {
      {"{U}", {{"xmlns", "x14", "n"}}, "<a  b='1'>&amp;</a>"},
      {"{V}", {}, ""},
  };
  EXPECT_EQ(*entries, expected);
}

// Without namespace processing an attribute name may begin with a colon: written back as
// read, no name loses its colon, turns invalid or doubles another.
TEST(ExtensionList, AttributeNamesAreWrittenBackAsRead) {
  // In the fourth case :uri must not be mistaken for uri. As uri is written last, it has to come
  // last in that input for the output to match it.
  for (std::string attributes : {R"(:a="1" a="2")", R"(:="1")", R"(:2x="1")",
                                 R"(:uri="{U}" uri="{V}")", R"(p:a="1" a:="2" p:b:c="3")"}) {
    SCOPED_TRACE(attributes);
    const std::string entry = "<ext " + attributes + ">T</ext>";
    EXPECT_EQ(merged(entry), entry + kNewEntry);
  }
}

TEST(ExtensionList, MalformedListFailsWithTheReadersMessage) {
  for (std::string list : {"<ext uri=\"{U}\">", "<ext uri=\"{U}\"></other>", "<ext a=1/>",
                           "&undefined;"}) {
    SCOPED_TRACE(list);
    auto result = mergedExtensionList(list, kNew, "");
    ASSERT_FALSE(result);
    // The text is passed on as the reader gave it for the wrapped list.
    struct Ignore : XmlHandler {} ignore;
    // The wrapper gives the list the single root element that XML requires; without it the reader
    // could report the absent root instead of the damage under test.
    auto direct = parseXml("<extLst>" + list + "</extLst>", ignore);
    ASSERT_FALSE(direct);
    EXPECT_EQ(result.error().text, direct.error().text);
  }
}

TEST(ExtensionList, BadSparklineEntryFailsAndChangesNothing) {
  struct Case {
    std::string content;
    std::string failure;  // empty: the XML reader's message
  };
  // The element's whole local name is compared, so sparklineGroupsX is refused. Bare text and a
  // lone comment have no root element, so the reader itself fails on them, unlike blank content,
  // which is accepted as an empty container.
  const Case cases[] = {
      {"<x14:other/>", "the sparkline extension holds <x14:other> where a sparklineGroups element was expected"},
      {"<x14:sparklineGroupsX></x14:sparklineGroupsX>",
       "the sparkline extension holds <x14:sparklineGroupsX> where a sparklineGroups element was expected"},
      {"<x14:sparklineGroups>", ""},
      {"text", ""},
      {"<!-- only a comment -->", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The first sparkline entry is good; the second is not, so neither may change.
    std::vector<ExtensionEntry> entries = {
        {kSparklineUri, {}, "<x14:sparklineGroups>A</x14:sparklineGroups>"},
        {kSparklineUri, {}, c.content},
    };
    const auto before = entries;
    auto status = mergeSparklineGroup(entries, kNew);
    ASSERT_FALSE(status);
    if (!c.failure.empty()) {
      EXPECT_EQ(status.error().text, c.failure);
    } else {
      struct Ignore : XmlHandler {} ignore;
      auto direct = parseXml(c.content, ignore);
      ASSERT_FALSE(direct);
      EXPECT_EQ(status.error().text, direct.error().text);
    }
    // Merging the entries one at a time would leave the group in the first one here; all of them
    // have to be checked before the first is changed.
    EXPECT_EQ(entries, before);
  }
}

TEST(ExtensionList, LargeSparklineEntryIsExtendedWhole) {
  // Many existing groups: the spans stay right far into the text.
  std::string groups;
  // Each round adds 119 characters and the number's digits, about 6.2 million characters in all.
  for (int i = 0; i < 50000; ++i) {
    groups += "<x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>A" + std::to_string(i) +
              "</xm:f></x14:sparkline></x14:sparklines></x14:sparklineGroup>";
  }
  const std::string tail = R"(<ext uri="{FCE6A71B-6B00-49CD-AB44-F6B1AE7CDE65}">T</ext>)";
  // The entry of rank 9 goes first, so the sparkline entry doesn't start at offset 0 and the two
  // have to change places on writing.
  const std::string list = tail + "<ext uri=\"" + kSparklineUri + "\"><x14:sparklineGroups>" +
                           groups + kContainerEnd + "</ext>";
  EXPECT_EQ(merged(list), "<ext uri=\"" + kSparklineUri + "\">" + kContainerStart + groups + kNew +
                              kContainerEnd + "</ext>" + tail);
}

TEST(ExtensionList, TheMergedListIsWrittenAsItsEntriesWouldBe) {
  // The merge writes the list straight from where its entries stand; the reference is the
  // entries read out, merged, ordered and written one by one.
  const std::string_view groups[] = {"<x14:sparklineGroup>G1</x14:sparklineGroup>", "",
                                     "<x14:sparklineGroup>G3</x14:sparklineGroup>"};
  const std::string rank9 = R"(<ext a="1" uri="{FCE6A71B-6B00-49CD-AB44-F6B1AE7CDE65}">T</ext>)";
  const std::string sparklines = "<ext xmlns:x14=\"http://x14\" uri=\"" + kSparklineUri +
                                 "\"><x14:sparklineGroups n=\"1\">OLD" + kContainerEnd + "after</ext>";
  // In turn: no entries, none to extend, one to extend that has to move forward, two to extend
  // with an entry without uri between them, and an unlisted entry that stays ahead of the new one.
  const std::string lists[] = {"", rank9, rank9 + sparklines, sparklines + "<ext>no uri</ext>" + sparklines,
                               R"(<ext uri="{11111111-0000-0000-0000-000000000000}"/>)" + rank9};
  for (const std::string& list : lists) {
    for (std::string_view prefix : {"", "x"}) {
      SCOPED_TRACE(list + " with prefix " + std::string(prefix));
      auto read = readGroups(list, GroupDetail::kContainers);
      ASSERT_TRUE(read) << read.error().text;
      auto entries = readExtensionList(list);
      ASSERT_TRUE(entries) << entries.error().text;
      ASSERT_TRUE(mergeSparklineGroup(*entries, read->containers, groups));
      // Ordering has to follow the merge, since an entry the merge adds, as for the list that
      // holds just rank 9, still needs sorting into its place.
      orderExtensions(*entries);
      auto written = mergedExtensionList(*read, groups, prefix);
      ASSERT_TRUE(written) << written.error().text;
      EXPECT_EQ(*written, writeExtensionList(*entries, prefix));
    }
  }
}

}  // namespace

}  // namespace xs
