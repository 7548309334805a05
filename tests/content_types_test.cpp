/*
 * Pins what rewriteContentTypes does to a package's content-type list, given the XML and the
 * content type the workbook part should have. Each successful call is compared as one whole
 * string, so element order, attribute order, escaping and the XML declaration are part of the
 * contract. A failed call is checked by its error text.
 */
#include "workbook/content_types.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

namespace {

const std::string kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

// The input has overrides ahead of defaults and one Default with its attributes swapped. The
// output puts the defaults first in their input order, adds bin after them, then lists the
// overrides.
TEST(ContentTypes, WorkbookOverrideAndBinDefault) {
  std::string in =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/old\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"a&amp;b\"/>"
      "<Default ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" "
      "Extension=\"rels\"/></Types>";
  auto out = rewriteContentTypes(in, kXlsx);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kXlsx + "\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"a&amp;b\"/>"
            "</Types>");
}

TEST(ContentTypes, AnExistingBinDefaultIsKept) {
  // The part name differs from /xl/workbook.xml in the case of one letter, so its type stays
  // "keep". The root's namespace "x" is replaced by the standard one.
  std::string in =
      "<Types xmlns=\"x\"><Default Extension=\"bin\" ContentType=\"other\"/>"
      "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"keep\"/></Types>";
  auto out = rewriteContentTypes(in, kXlsx);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"bin\" ContentType=\"other\"/>"
            "<Override PartName=\"/xl/Workbook.xml\" ContentType=\"keep\"/></Types>");
  auto bad = rewriteContentTypes("<Types>", kXlsx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "XML syntax error on line 1: no element found");
}

}  // namespace

}  // namespace xs
