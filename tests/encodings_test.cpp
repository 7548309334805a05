/*
 * Checks the conversion of XML texts to UTF-8 by decodeXmlToUtf8, which works in place, and the
 * lookup of encoding names by encodingForLabel. Most cases pair input bytes with an expected text,
 * get their markup from declared() or utf16(), and are compared in expectDecodes. The declaration
 * is expected to come through unchanged, so an expected text still names the encoding that its
 * input had. Texts taken as UTF-8 must stay as they are, and a refused label must give a one-line
 * message and leave the input alone. One test walks the whole label table, so it depends on what
 * encodingLabels() returns.
 */
#include "text/encodings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "text/encoding_labels.h"

namespace xs {

// Encoded input bytes were made with Python's codecs (cp1252, iso8859_2, cp932, gb18030, cp949,
// big5, iso2022_jp_ext, utf-16-le/-be, ...) and pasted here; the expected UTF-8 is written
// out as text.

using namespace std::string_literals;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Serves for inputs and expected texts alike: the body is encoded bytes in one and UTF-8 in the
// other, while the ASCII markup is the same in both. A body in a stateful encoding must therefore
// return to ASCII before the closing tag, as the ISO-2022-JP ones do with ESC ( B.
std::string declared(std::string_view label, std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"" + std::string(label) + "\"?><t>" +
         std::string(body) + "</t>";
}

// ASCII markup widened to UTF-16 code units, to frame UTF-16 test texts.
std::string utf16(std::string_view ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    // Both chars are listed in braces so that the zero byte becomes part of the string; '<' gives
    // 3C 00 in little-endian order and 00 3C in big-endian.
    out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// Both strings are whole documents, markup included, because the result is compared in full.
struct DecodeCase {
  std::string name;
  std::string input;
  std::string expected;
};

void expectDecodes(const DecodeCase& c) {
  SCOPED_TRACE(c.name);
  // Works on a copy, since decoding overwrites its argument.
  std::string text = c.input;
  auto status = decodeXmlToUtf8(text);
  // Ends only this helper when decoding fails, so the loops that call it still run their remaining
  // cases.
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(text, c.expected);
}

TEST(DecodeXmlToUtf8, DecodesTheEncodingThatTheDeclarationOrTheBytesName) {
  // The label gives no byte order, so the cases below have to get it from the byte order mark or,
  // without one, from where the zero bytes of the markup stand.
  const std::string utf16Declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>";
  // "Grüße 日本語 𝄞"
  const std::string leBody =
      "G\x00r\x00\xFC\x00\xDF\x00" "e\x00 \x00\xE5" "e,g\x9E\x8A \x00" "4\xD8\x1E\xDD"s;
  // The same text with the bytes of each unit swapped. The last character, U+1D11E, needs a
  // surrogate pair: less 10000 it is D11E, whose upper ten bits make D834 and lower ten DD1E, so
  // the bytes are D8 34 DD 1E here and 34 D8 1E DD in leBody. The s suffix keeps the zero bytes.
  const std::string beBody =
      "\x00G\x00r\x00\xFC\x00\xDF\x00" "e\x00 e\xE5g,\x8A\x9E\x00 \xD8" "4\xDD\x1E"s;
  // One expected text serves both byte orders, with or without a byte order mark, as the mark must
  // not reach the output.
  const std::string utf16Expected = utf16Declaration + "Grüße 日本語 𝄞</t>";

  const DecodeCase cases[] = {
      {"windows-1252", declared("windows-1252", "Gr\xFC\xDF" "e \x80"),
       declared("windows-1252", "Grüße €")},
      {"iso-8859-2", declared("iso-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1"),
       declared("iso-8859-2", "Zażółć gęślą jaźń")},
      {"shift_jis", declared("shift_jis", "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g"),
       declared("shift_jis", "日本語のテキスト")},
      {"gb18030 with two- and four-byte codes",
       declared("gb18030", "\xD6\xD0\xCE\xC4 \xA2\xE3\x81" "0\x8B" "7\x94" "2\xBE" "4"),
       declared("gb18030", "中文 €ÿ𝄞")},
      {"euc-kr", declared("euc-kr", "\xC7\xD1\xB1\xB9\xBE\xEE"), declared("euc-kr", "한국어")},
      {"big5", declared("big5", "\xA4\xA4\xA4\xE5"), declared("big5", "中文")},
      {"euc-jp", declared("euc-jp", "\xC6\xFC\xCB\xDC\xB8\xEC"), declared("euc-jp", "日本語")},
      {"iso-2022-jp with half-width katakana",
       declared("iso-2022-jp", "\x1B$BF|K\x5C" "8l\x1B(B ABC \x1B(I6@6E\x1B(B"),
       declared("iso-2022-jp", "日本語 ABC ｶﾀｶﾅ")},
      {"x-user-defined", declared("x-user-defined", "A\x80\xFF"),
       declared("x-user-defined", "A\xEF\x9E\x80\xEF\x9F\xBF")},  // U+F780, U+F7FF
      {"label with white space and upper case", declared(" \tWindows-1252\n", "Gr\xFC\xDF" "e"),
       declared(" \tWindows-1252\n", "Grüße")},
      {"single quotes and more pseudo-attributes",
       "<?xml version='1.0' encoding='latin1' standalone='yes'?><t>\xE9</t>",
       "<?xml version='1.0' encoding='latin1' standalone='yes'?><t>é</t>"},
      {"utf-16le with BOM, BOM dropped",
       "\xFF\xFE"s + utf16(utf16Declaration, false) + leBody + utf16("</t>", false), utf16Expected},
      {"utf-16le without BOM", utf16(utf16Declaration, false) + leBody + utf16("</t>", false),
       utf16Expected},
      {"utf-16be with BOM, BOM dropped",
       "\xFE\xFF"s + utf16(utf16Declaration, true) + beBody + utf16("</t>", true), utf16Expected},
      {"utf-16be without BOM", utf16(utf16Declaration, true) + beBody + utf16("</t>", true),
       utf16Expected},
      {"UTF-16 BOM decides over a label of windows-1252",
       "\xFF\xFE"s + utf16("<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>", false) +
           "G\x00r\x00\xFC\x00\xDF\x00" "e\x00"s + utf16("</t>", false),
       declared("windows-1252", "Grüße")},
  };
  for (const auto& c : cases) expectDecodes(c);
}

// Where ICU's tables differ from the standard's indexes, the standard wins; bytes that are
// invalid in the encoding become U+FFFD (ICU itself writes U+001A for some of them).
TEST(DecodeXmlToUtf8, DecodesAsTheStandardWhereIcuDiffers) {
  // A std::string copy, so that it can be joined to literals with +.
  const std::string r(kReplacement);
  // The number of U+FFFD matters as much as their place. In Shift_JIS 82 40 is no character, but
  // 40 is ASCII and is read again, giving U+FFFD and "@"; in EUC-JP 8E E0 gives a single U+FFFD
  // for both bytes. The control cases hold a real 1A, so turning every U+001A in ICU's output into
  // U+FFFD would fail them. In the UTF-16 case D800 has no low surrogate after it and gives one
  // U+FFFD, B survives, and the odd byte at the end gives another.
  const DecodeCase cases[] = {
      {"shift_jis invalid lead byte", declared("shift_jis", "\xA0x"),
       declared("shift_jis", r + "x")},
      {"shift_jis bad code, ASCII second byte read again", declared("shift_jis", "\x82\x40"),
       declared("shift_jis", r + "@")},
      {"shift_jis 80", declared("shift_jis", "\x80"), declared("shift_jis", "\xC2\x80")},
      {"shift_jis ASCII controls", declared("shift_jis", "\x7F\x1A\x1C"),
       declared("shift_jis", "\x7F\x1A\x1C")},
      {"ibm866 ASCII controls", declared("ibm866", "\x7F\x1A\x1C"),
       declared("ibm866", "\x7F\x1A\x1C")},
      {"euc-jp invalid byte", declared("euc-jp", "\x80\xFFx"), declared("euc-jp", r + r + "x")},
      {"euc-jp 8E E0", declared("euc-jp", "\x8E\xE0"), declared("euc-jp", r)},
      {"euc-kr 80 and user-defined area", declared("euc-kr", "\x80\xC9\xA1"),
       declared("euc-kr", r + r)},
      {"big5 user-defined area", declared("big5", "\x81\xA1"), declared("big5", r)},
      {"gb18030 80 is the euro sign", declared("gb18030", "\x80"), declared("gb18030", "€")},
      {"gbk A3 A0 is the ideographic space", declared("gbk", "\xA3\xA0"),
       declared("gbk", "\xE3\x80\x80")},
      {"koi8-u AE and BE", declared("koi8-u", "\xAE\xBE"), declared("koi8-u", "ўЎ")},
      {"windows-874 unmapped", declared("windows-874", "\xDB"), declared("windows-874", r)},
      {"windows-1253 unmapped", declared("windows-1253", "\xAA"), declared("windows-1253", r)},
      {"windows-1255 CA", declared("windows-1255", "\xCA"), declared("windows-1255", "\xD6\xBA")},
      {"utf-16le lone surrogate and odd last byte",
       "\xFF\xFE" "A\x00\x00\xD8" "B\x00" "C"s, "A" + r + "B" + r},
  };
  for (const auto& c : cases) expectDecodes(c);
}

TEST(DecodeXmlToUtf8, LeavesUtf8TextUntouchedWithoutACopy) {
  // A declaration that can be read byte by byte cannot stand in UTF-16 text, so a UTF-16 label
  // there is overruled and the text is taken as UTF-8. The UTF-8 byte order mark wins over the
  // shift_jis label and, unlike a UTF-16 one, stays in the text.
  const std::string cases[] = {
      "<t>Grüße</t>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><t>日本語</t>",
      "<?xml version=\"1.0\" encoding=\"utf8\"?><t>é</t>",
      "<?xml version=\"1.0\"?><t>é</t>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"shift_jis\"?><t>é</t>",  // BOM decides
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>é</t>",  // the bytes are not UTF-16
      "<?xml version=\"1.0\" encoding=\"utf-16be\"?><t>é</t>",
      "<?xmlfoo encoding=\"windows-1252\"?><t>\xE9</t>",   // not a declaration
      " <?xml version=\"1.0\" encoding=\"windows-1252\"?><t>\xE9</t>",  // not at the start
      // Form feed and vertical tab are no XML white space: no declaration.
      "<?xml\fencoding=\"windows-1252\"?><t>\xE9</t>",
      "<?xml\vencoding=\"windows-1252\"?><t>\xE9</t>",
      "<t>\xFF invalid UTF-8 is the parser's concern</t>",
      "",
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input);
    std::string text = input;
    // Taken before the call: the same address and content afterwards show that the text was not
    // rebuilt in another buffer.
    const char* before = text.data();
    auto status = decodeXmlToUtf8(text);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(text, input);
    EXPECT_EQ(text.data(), before);
  }
}

TEST(DecodeXmlToUtf8, FailsOnUnknownAndReplacementLabels) {
  // The label is quoted as written, with its case and outer blanks, but escaped: a line feed
  // becomes \n, a backslash is doubled, and the bytes 01 and FF become \x01 and \xff. An empty
  // label is an error too, whereas a declaration without any encoding is accepted as UTF-8 in the
  // test above.
  const std::pair<std::string, std::string> cases[] = {
      {"foo", "xml: unsupported encoding \"foo\""},
      {"replacement", "xml: unsupported encoding \"replacement\""},
      {"ISO-2022-KR", "xml: unsupported encoding \"ISO-2022-KR\""},
      {" hz-gb-2312 ", "xml: unsupported encoding \" hz-gb-2312 \""},
      {"utf-32", "xml: unsupported encoding \"utf-32\""},
      {"", "xml: unsupported encoding \"\""},
      {"a\nb", "xml: unsupported encoding \"a\\nb\""},  // kept on one line
      {"a\\b\x01\xff", "xml: unsupported encoding \"a\\\\b\\x01\\xff\""},
  };
  for (const auto& [label, message] : cases) {
    SCOPED_TRACE(label);
    std::string text = declared(label, "\xE9");
    auto status = decodeXmlToUtf8(text);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text, message);
    // E9 followed by "<" is not valid UTF-8, so a conversion that had begun before the failure
    // would show up here.
    EXPECT_EQ(text, declared(label, "\xE9"));
  }
}

// Every label of the standard decodes a text of its encoding; this also opens every ICU
// converter in use on this machine.
TEST(DecodeXmlToUtf8, EveryLabelDecodesItsEncoding) {
  struct Probe {
    std::string bytes;
    std::string text;
  };
  // Keyed by encoding, not by label, so all labels of one encoding share a probe. An encoding
  // added to the label table needs an entry here, or a branch of its own in the loop below.
  const std::map<std::string_view, Probe> probes = {
      {"utf-8", {"Grüße", "Grüße"}},
      {"ibm866", {"\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"}},
      {"iso-8859-2", {"Za\xBF\xF3\xB3\xE6", "Zażółć"}},
      {"iso-8859-3", {"\xA1\xF5\xFE", "Ħġŝ"}},
      {"iso-8859-4", {"\xC0\xF3\xB6", "Āķļ"}},
      {"iso-8859-5", {"\xBF\xE0\xD8\xD2\xD5\xE2", "Привет"}},
      {"iso-8859-6", {"\xE5\xD1\xCD\xC8\xC7", "مرحبا"}},
      {"iso-8859-7", {"\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"}},
      {"iso-8859-8", {"\xF9\xEC\xE5\xED", "שלום"}},
      {"iso-8859-8-i", {"\xF9\xEC\xE5\xED", "שלום"}},
      {"iso-8859-10", {"\xAF\xBB\xFF", "Ŋŧĸ"}},
      {"iso-8859-13", {"\xE0\xE8\xE6\xEB\xE1", "ąčęėį"}},
      {"iso-8859-14", {"\xD0\xFE\xB8", "Ŵŷẁ"}},
      {"iso-8859-15", {"\xA4\xA6\xA8", "€Šš"}},
      {"iso-8859-16", {"\xAA\xBA\xDE\xFE", "ȘșȚț"}},
      {"koi8-r", {"\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"}},
      {"koi8-u", {"\xBD\xAD\xA4\xA7", "Ґґєї"}},
      {"macintosh", {"Gr\x9F\xA7" "e", "Grüße"}},
      {"windows-874", {"\xCA\xC7\xD1\xCA\xB4\xD5", "สวัสดี"}},
      {"windows-1250", {"Za\xBF\xF3\xB3\xE6", "Zażółć"}},
      {"windows-1251", {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"}},
      {"windows-1252", {"Gr\xFC\xDF" "e \x80", "Grüße €"}},
      {"windows-1253", {"\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"}},
      {"windows-1254", {"\xDD\xF0\xFE", "İğş"}},
      {"windows-1255", {"\xF9\xEC\xE5\xED", "שלום"}},
      {"windows-1256", {"\xE3\xD1\xCD\xC8\xC7", "مرحبا"}},
      {"windows-1257", {"\xE0\xE8\xE6\xEB\xE1", "ąčęėį"}},
      {"windows-1258", {"\xD0\xDD\xF5", "ĐƯơ"}},
      {"x-mac-cyrillic", {"\x8F\xF0\xE8\xE2\xE5\xF2", "Привет"}},
      {"gbk", {"\xD6\xD0\xCE\xC4", "中文"}},
      {"gb18030", {"\xD6\xD0\xCE\xC4", "中文"}},
      {"big5", {"\xA4\xA4\xA4\xE5", "中文"}},
      {"euc-jp", {"\xC6\xFC\xCB\xDC\xB8\xEC", "日本語"}},
      {"iso-2022-jp", {"\x1B$BF|K\x5C" "8l\x1B(B", "日本語"}},
      {"shift_jis", {"\x93\xFA\x96{\x8C\xEA", "日本語"}},
      {"euc-kr", {"\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"}},
      {"x-user-defined", {"\xF0", "\xEF\x9F\xB0"}},  // U+F7F0
  };
  for (const auto& [label, encoding] : encodingLabels()) {
    SCOPED_TRACE(std::string(label) + " (" + std::string(encoding) + ")");
    std::string text;
    std::string expected;
    // UTF-16 gets its own branch because the markup has to be widened as well, which declared()
    // does not do. No byte order mark is added, so the byte order must be recognised from the text
    // itself.
    if (encoding == "utf-16le" || encoding == "utf-16be") {
      bool bigEndian = encoding == "utf-16be";
      std::string head = "<?xml version=\"1.0\" encoding=\"" + std::string(label) + "\"?><t>";
      // é is 00E9 and 中 is 4E2D, whose bytes are the ASCII characters N and -, hence "N-" in
      // big-endian order and "-N" in little-endian.
      text = utf16(head, bigEndian) + (bigEndian ? "\x00\xE9N-"s : "\xE9\x00-N"s) +
             utf16("</t>", bigEndian);
      expected = head + "é中</t>";
    } else if (encoding == "replacement") {
      text = declared(label, "x");
      auto status = decodeXmlToUtf8(text);
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().text, "xml: unsupported encoding \"" + std::string(label) + "\"");
      // These labels are meant to fail, so they must not reach the shared check after the
      // branches, which expects success.
      continue;
    } else {
      auto probe = probes.find(encoding);
      // Has to be an ASSERT, as the lines below dereference the iterator and end() must not be
      // dereferenced.
      ASSERT_NE(probe, probes.end()) << "no probe for this encoding";
      text = declared(label, probe->second.bytes);
      expected = declared(label, probe->second.text);
    }
    auto status = decodeXmlToUtf8(text);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(text, expected);
  }
}

TEST(EncodingForLabel, MatchesLabelsAsTheStandardDoes) {
  // An empty result means that no label matched. ASCII white space, form feed included, is dropped
  // around a label but not inside it, and the rest must match a whole label regardless of case:
  // "latin" is only a prefix of one, and the tripled windows-1252 only begins like one. Plain
  // "utf-16" means little-endian.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"latin1", "windows-1252"},      {"ascii", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},  {"x-sjis", "shift_jis"},
      {"ks_c_5601-1987", "euc-kr"},    {"x-gbk", "gbk"},
      {"UTF-16BE", "utf-16be"},        {"utf-16", "utf-16le"},
      {"\f UTF8 \r\n", "utf-8"},       {"csiso2022kr", "replacement"},
      {"", ""},                        {"latin", ""},
      {"utf-8 x", ""},                 {"\xC2\xA0utf-8", ""},  // no-break space is not ASCII
      {"windows-1252windows-1252windows-1252", ""},
  };
  for (const auto& [label, encoding] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(encodingForLabel(label), encoding);
  }
}

// Texts longer than one conversion chunk, with an output larger than the first estimate and
// a surrogate pair across a chunk boundary.
TEST(DecodeXmlToUtf8, DecodesLongTexts) {
  // Each FC byte becomes the two bytes C3 BC, so the body grows from 100000 to 200000 bytes and
  // the output has to be enlarged on the way.
  std::string latin = declared("windows-1252", std::string(100000, '\xFC'));
  std::string expectedLatin;
  // Appended in a loop because ü takes two bytes in UTF-8, and the count constructor of
  // std::string repeats a single char.
  for (int i = 0; i < 100000; ++i) expectedLatin += "ü";
  expectDecodes({"windows-1252", latin, declared("windows-1252", expectedLatin)});

  // There is no declaration in this text, so the byte order mark alone selects UTF-16LE.
  std::string wide = "\xFF\xFE"s;
  std::string expectedWide;
  for (int i = 0; i < 20000; ++i) {
    // Each round adds five code units, the last two being a surrogate pair. Unless the chunk
    // length is a multiple of five units, chunk ends fall at shifting places in this pattern and,
    // over five chunks, one of them splits a pair. A round turns 10 bytes into 13 (three times 3,
    // plus 4), so the output outgrows the input here too.
    wide += "\xE5" "e,g\x9E\x8A" "4\xD8\x1E\xDD"s;
    expectedWide += "日本語𝄞";
  }
  expectDecodes({"utf-16le", wide, expectedWide});
}

}  // namespace

}  // namespace xs
