/*
 * Pins down which cell references are accepted and the exact text given for the others.
 * checkCellReference is the entry point; the last test holds it, and the quick test
 * isPlainGoodCellReference, against the general parse in checkUncommonCellReference over a grid of
 * columns and rows.
 */
#include "workbook/cell_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace xs {

// XFD is the last column, 24 * 676 + 6 * 26 + 4 = 16384, and 1048576 the last row. Either part may
// carry a $, letters may have any case, and a row may have leading zeros.
TEST(CellReference, GoodReferencesPass) {
  for (const char* reference : {"A1", "a1", "$B$7", "XFD1048576", "xfd1", "AA01", "$A1", "A$1",
                                "Zz9", "AAA1000000", "A1048576"}) {
    SCOPED_TRACE(reference);
    EXPECT_TRUE(checkCellReference(reference));
  }
}

// The twenty-digit row and the column of 22 letters are too big for 64 bits and must still be
// reported as out of range, not wrap round to a good number. In "A1B2" only the final digits are
// the row, which leaves "A1B" as the column.
TEST(CellReference, BadReferencesFailInOrder) {
  const std::string columnRange =
      "the column number must be greater than or equal to 1 and less than or equal to 16384";
  struct Case {
    std::string reference, text;
  } cases[] = {
      {"A0", "cannot convert cell \"A0\" to coordinates: invalid cell name \"A0\""},
      {"A", "cannot convert cell \"A\" to coordinates: invalid cell name \"A\""},
      {"12", "cannot convert cell \"12\" to coordinates: invalid cell name \"12\""},
      {"1A2", "cannot convert cell \"1A2\" to coordinates: invalid cell name \"1A2\""},
      {"", "cannot convert cell \"\" to coordinates: invalid cell name \"\""},
      {"A1.5", "cannot convert cell \"A1.5\" to coordinates: invalid cell name \"A1.5\""},
      {"A\"\\\n1x", "cannot convert cell \"A\\\"\\\\\\n1x\" to coordinates: invalid cell name "
                    "\"A\\\"\\\\\\n1x\""},
      {"A1048577", "row number exceeds maximum limit"},
      {"XFD10485760", "row number exceeds maximum limit"},
      {"A1 ", "cannot convert cell \"A1 \" to coordinates: invalid cell name \"A1 \""},
      {"A99999999999999999999", "row number exceeds maximum limit"},
      {"A1B2", "invalid column name \"A1B\""},
      {"É1", "invalid column name \"É\""},
      {"XFE1", columnRange},
      {"ZZZ1", columnRange},
      {"AAAAAAAAAAAAAAAAAAAAAA1", columnRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto result = checkCellReference(c.reference);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.text);
  }
}

// The check of the common form stands in for the general parse only where that parse accepts
// the reference: every verdict and text is the general parse's.
TEST(CellReference, TheCommonFormAgreesWithTheGeneralParse) {
  int plain = 0;
  for (const char* column : {"", "A", "z", "AA", "Zz", "XFD", "xfd", "XFE", "ZZZ", "AAAA", "$A", "1"}) {
    for (const char* row : {"", "0", "1", "01", "9", "10", "1048576", "1048577", "9999999", "10000000", "1a"}) {
      const std::string reference = std::string(column) + row;
      SCOPED_TRACE(reference);
      const Status general = checkUncommonCellReference(reference);
      // This holds one way only: a good reference such as "$A1" may miss the quick test as long as
      // the general parse takes it.
      if (isPlainGoodCellReference(reference)) {
        ++plain;
        EXPECT_TRUE(general);
      }
      const Status checked = checkCellReference(reference);
      ASSERT_EQ(static_cast<bool>(checked), static_cast<bool>(general));
      if (!checked) {
        EXPECT_EQ(checked.error().text, general.error().text);
      }
    }
  }
  // Keeps the check above from passing emptily should the quick test accept next to nothing. A, z,
  // AA, Zz, XFD and xfd with rows 1, 9, 10 and 1048576 make 24 good references.
  EXPECT_GT(plain, 20);
}

}  // namespace xs
