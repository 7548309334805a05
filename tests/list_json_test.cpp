/*
 * Compares the JSON form of a listing with exact text, closing newline included. The sheets,
 * groups and sparklines are put together by hand, with no workbook opened, while most problems
 * come from the same target and range checks that the listing tests use. A listing that failed is
 * written as one object too, with the failure's text in place of the sheets.
 */
#include "sparkline/list_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xs {

namespace {

// Puts the target's problem before the range's, an order the JSON keeps: two empty strings give
// target_empty, then range_empty.
ListedSparkline listedSparkline(std::string target, std::string range) {
  ListedSparkline sparkline{std::move(target), std::move(range), {}};
  // The checks read the members, since both parameters have been moved from by now.
  if (auto problem = targetProblem(sparkline.target)) sparkline.problems.push_back(*problem);
  for (Problem& problem : checkSourceRange(sparkline.range).problems) {
    sparkline.problems.push_back(std::move(problem));
  }
  return sparkline;
}

TEST(ListingJson, WritesTheListingsFactsInOneLine) {
  // Literals with the ~ delimiter hold a )" of their own, as in "K3)", which would end a plain raw
  // string early. The last case gives a target that is no cell but an empty problem list, and
  // expects the empty list back: the writer reports the problems it is handed and does no checking
  // itself.
  const struct {
    std::string what;
    std::string path;
    std::vector<ListedSheet> sheets;
    std::string json;
  } cases[] = {
      {"no sheets", "book.xlsx", {}, R"({"workbook":"book.xlsx","sheets":[]})" "\n"},
      {"every kind of sheet, groups only under a worksheet",
       "b.xlsx",
       {{"data", SheetKind::kWorksheet, {}},
        {"Chart1", SheetKind::kChartsheet, {}},
        {"Dialog1", SheetKind::kDialogsheet, {}},
        {"Macro1", SheetKind::kMacrosheet, {}}},
       R"({"workbook":"b.xlsx","sheets":[)"
       R"({"name":"data","kind":"worksheet","groups":[]},)"
       R"({"name":"Chart1","kind":"chart sheet","groups":[]},)"
       R"({"name":"Dialog1","kind":"dialog sheet","groups":[]},)"
       R"({"name":"Macro1","kind":"macro sheet","groups":[]}]})"
       "\n"},
      {"groups, sparklines and problems in order",
       "reports/q1.xlsx",
       {{"sales",
         SheetKind::kWorksheet,
         {{"line", {listedSparkline("H2", "sales!B2:G2"), listedSparkline("$K$3", "=sales!B3:G3")}},
          {"column", {listedSparkline("", "")}}}}},
       R"({"workbook":"reports/q1.xlsx","sheets":[{"name":"sales","kind":"worksheet","groups":[)"
       R"({"type":"line","sparklines":[)"
       R"({"target":"H2","range":"sales!B2:G2","problems":[]},)"
       R"({"target":"$K$3","range":"=sales!B3:G3","problems":[)"
       R"~({"code":"target_has_dollar_signs","text":"target is not one cell (write it without $: K3)"},)~"
       R"~({"code":"range_begins_with_equals",)~"
       R"~("text":"range begins with = (write it without =: sales!B3:G3)"}]}]},)~"
       R"({"type":"column","sparklines":[)"
       R"({"target":"","range":"","problems":[)"
       R"({"code":"target_empty","text":"target is empty"},)"
       R"({"code":"range_empty","text":"range is empty"}]}]}]}]})"
       "\n"},
      {"names, targets and ranges escaped, a path that is not UTF-8 repaired",
       "odd\xff\n.xlsx",
       {{"say \"hi\"\\", SheetKind::kWorksheet,
         {{"line", {{"A\t1", "x!A1\x01", {}}}}}}},
       R"({"workbook":"odd\ufffd\u000a.xlsx","sheets":[{"name":"say \"hi\"\\","kind":"worksheet",)"
       R"("groups":[{"type":"line","sparklines":[{"target":"A\u00091","range":"x!A1\u0001",)"
       R"("problems":[]}]}]}]})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(listingJson(c.path, c.sheets), c.json);
  }
}

TEST(ListingJson, AFailureIsOneLineOfJsonToo) {
  EXPECT_EQ(listingFailureJson("a \"b\".xlsx", Failure{"open a \"b\".xlsx: no such file or directory"}),
            R"({"workbook":"a \"b\".xlsx","failure":"open a \"b\".xlsx: no such file or directory"})"
            "\n");
}

}  // namespace

}  // namespace xs
