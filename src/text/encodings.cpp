#include "text/encodings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "base/ascii.h"
#include "base/xml_declaration.h"
#include "base/xml_space.h"
#include "text/encoding_labels.h"
#include "text/icu_library.h"
#include "text/quote.h"
#include "text/text_failures.h"

namespace xs {

namespace {

constexpr std::string_view kUtf8 = "utf-8";
constexpr std::string_view kUtf16le = "utf-16le";
constexpr std::string_view kUtf16be = "utf-16be";

// Where an ICU converter decodes differently from the standard, the difference is repaired
// after ICU (see repairedUnit, loneByte and rereadsAsciiTrail). The differences were found by
// decoding every byte, every two-byte sequence, the EUC-JP three-byte sequences and a sample of
// the GB18030 four-byte sequences with ICU and with a reference decoder of the standard. What
// remains, besides what is noted at big5 and euc-jp below, is the number of U+FFFD that stand
// for some malformed sequences (a bad GB18030 four-byte sequence, a line feed inside
// ISO-2022-JP's two-byte mode, a byte that can not follow a lead byte).
enum class Repair {
  kNone,
  kControls,     // IBM tables swap 1A, 1C and 7F; the standard keeps ASCII as it is
  kKoi8u,        // the standard's KOI8-U has U+045E and U+040E at AE and BE
  kWindows874,   // DB-DE and FC-FF are unmapped in the standard, ICU gives private use
  kWindows1253,  // AA is unmapped in the standard, ICU gives U+00AA
  kWindows1255,  // CA is U+05BA in the standard, unmapped in ICU
  kGb18030,      // 80 is the euro sign and A3 A0 is U+3000 in the standard
  kBig5,         // the standard maps nothing to private use (ICU does: user-defined area)
  kEucJp,        // ICU decodes single bytes 80-9F as C1 controls, 8E E0-E2 as symbols
  kShiftJis,     // IBM control swap; 80 stands for U+0080 in the standard
  kEucKr,        // 80 and the user-defined area (private use in ICU) are errors in the standard
};

// The ICU converter that decodes each encoding of the standard. Names are ICU's own (not
// aliases), so that no alias resolves differently in another ICU release. Decoded here without
// ICU: utf-8 (left as it is), iso-8859-16 (not in Debian's ICU data), x-user-defined (no ICU
// converter) and replacement (never decoded).
struct IcuDecoding {
  std::string_view encoding;
  const char* converter;
  Repair repair = Repair::kNone;
};
constexpr IcuDecoding kIcuDecodings[] = {
    {"ibm866", "ibm-866_P100-1995", Repair::kControls},
    {"iso-8859-2", "ibm-912_P100-1995"},
    {"iso-8859-3", "ibm-913_P100-2000"},
    {"iso-8859-4", "ibm-914_P100-1995"},
    {"iso-8859-5", "ibm-915_P100-1995"},
    {"iso-8859-6", "ibm-1089_P100-1995"},
    {"iso-8859-7", "ibm-9005_X110-2007"},
    {"iso-8859-8", "ibm-5012_P100-1999"},
    {"iso-8859-8-i", "ibm-5012_P100-1999"},  // logical order only matters for display
    {"iso-8859-10", "iso-8859_10-1998"},
    {"iso-8859-13", "ibm-921_P100-1995"},
    {"iso-8859-14", "iso-8859_14-1998"},
    {"iso-8859-15", "ibm-923_P100-1998"},
    {"koi8-r", "ibm-878_P100-1996"},
    {"koi8-u", "ibm-1168_P100-2002", Repair::kKoi8u},
    {"macintosh", "macos-0_2-10.2"},
    {"windows-874", "windows-874-2000", Repair::kWindows874},
    {"windows-1250", "ibm-5346_P100-1998"},
    {"windows-1251", "ibm-5347_P100-1998"},
    {"windows-1252", "ibm-5348_P100-1997"},
    {"windows-1253", "ibm-5349_P100-1998", Repair::kWindows1253},
    {"windows-1254", "ibm-5350_P100-1998"},
    {"windows-1255", "ibm-9447_P100-2002", Repair::kWindows1255},
    {"windows-1256", "ibm-9448_X100-2005"},
    {"windows-1257", "ibm-9449_P100-2002"},
    {"windows-1258", "ibm-5354_P100-1998"},
    {"x-mac-cyrillic", "macos-7_3-10.2"},
    // The standard decodes gbk with the gb18030 decoder.
    {"gbk", "gb18030", Repair::kGb18030},
    {"gb18030", "gb18030", Repair::kGb18030},
    // The standard's big5 holds the HKSCS extension; ICU's Big5-HKSCS (2008) is the closest
    // table. It still lacks about 160 of the standard's mappings (HKSCS compatibility
    // characters, CJK strokes and four codes that decode to two characters), which decode to
    // U+FFFD here; and a code of the user-defined area with an ASCII second byte is one U+FFFD
    // where the standard reads that byte again.
    {"big5", "ibm-1375_P100-2008", Repair::kBig5},
    // ICU also decodes 21 codes of the JIS X 0212 area (8F F3 A1 and on, IBM extensions)
    // that the standard leaves unmapped.
    {"euc-jp", "euc-jp-2007", Repair::kEucJp},
    {"iso-2022-jp", "ISO_2022,locale=ja,version=0"},
    {"shift_jis", "ibm-943_P15A-2003", Repair::kShiftJis},  // windows-31j
    {"euc-kr", "windows-949-2000", Repair::kEucKr},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
};

bool isPrivateUse(char16_t unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

// An ICU result made what the standard decodes.
char16_t repairedUnit(Repair repair, char16_t unit) {
  constexpr char16_t kReplacement = 0xFFFD;
  switch (repair) {
    case Repair::kControls:
    case Repair::kShiftJis:
      if (unit == 0x1C) return 0x1A;
      if (unit == 0x7F) return 0x1C;
      if (unit == 0x1A) return 0x7F;
      return unit;
    case Repair::kKoi8u:
      if (unit == 0x255D) return 0x045E;
      if (unit == 0x256C) return 0x040E;
      return unit;
    case Repair::kWindows874:
    case Repair::kBig5:
      return isPrivateUse(unit) ? kReplacement : unit;
    case Repair::kWindows1253:
      return unit == 0x00AA ? kReplacement : unit;
    case Repair::kGb18030:
      return unit == 0xE5E5 ? char16_t{0x3000} : unit;
    case Repair::kEucJp:  // the standard's EUC-JP decodes nothing to these
      if (unit >= 0x80 && unit <= 0x9F) return kReplacement;
      return unit == 0x00A2 || unit == 0x00A3 || unit == 0x00AC ? kReplacement : unit;
    case Repair::kEucKr:
      return unit == 0x80 || isPrivateUse(unit) ? kReplacement : unit;
    case Repair::kNone:
    case Repair::kWindows1255:
      return unit;
  }
  return unit;
}

// What a single byte that ICU can not decode stands for in the standard; U+FFFD mostly.
char16_t loneByte(Repair repair, unsigned char byte) {
  if (repair == Repair::kGb18030 && byte == 0x80) return 0x20AC;
  if (repair == Repair::kShiftJis && byte == 0x80) return 0x0080;
  if (repair == Repair::kWindows1255 && byte == 0xCA) return 0x05BA;
  return 0xFFFD;
}

// The double-byte decoders of the standard read an ASCII second byte of a bad two-byte code
// again, as a character of its own; ICU swallows it.
bool rereadsAsciiTrail(Repair repair) {
  return repair == Repair::kGb18030 || repair == Repair::kBig5 || repair == Repair::kEucJp ||
         repair == Repair::kShiftJis || repair == Repair::kEucKr;
}

// iso-8859-16, bytes A0-FF (00-9F stand for themselves).
constexpr std::array<std::uint16_t, 96> kIso8859_16 = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// White space around a label, as the Encoding Standard trims it: XML white space and form feed.
bool isLabelSpace(char c) { return isXmlSpace(c) || c == '\f'; }

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What the first bytes of a part say about its encoding.
struct Detected {
  std::string_view encoding;   // the standard's name, empty for an unknown label
  std::size_t bomLength = 0;   // bytes of a byte-order mark to drop
  std::string_view label;      // the declaration's label as written, for the failure text
};

Detected detectEncoding(std::string_view text) {
  if (startsWith(text, "\xEF\xBB\xBF")) return {kUtf8, 0, {}};  // kept: the text is untouched
  if (startsWith(text, "\xFF\xFE")) return {kUtf16le, 2, {}};
  if (startsWith(text, "\xFE\xFF")) return {kUtf16be, 2, {}};
  if (startsWith(text, std::string_view("<\0?\0", 4))) return {kUtf16le, 0, {}};
  if (startsWith(text, std::string_view("\0<\0?", 4))) return {kUtf16be, 0, {}};
  auto label = xmlDeclaredEncoding(text);
  if (!label) return {kUtf8, 0, {}};
  std::string_view encoding = encodingForLabel(*label);
  // The declaration was read as ASCII, so the bytes are not UTF-16 whatever the label says:
  // the bytes decide, as a byte pattern does for UTF-16 without a label.
  if (encoding == kUtf16le || encoding == kUtf16be) encoding = kUtf8;
  return {encoding, 0, *label};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes a single-byte encoding that ICU does not serve: bytes below 0x80 stand for
// themselves, `upper` gives the code point of the others.
template <class Upper>
void decodeSingleByte(std::string& text, Upper upper) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      appendUtf8(out, upper(byte));
    }
  }
  text = std::move(out);
}

// The decoders of the standard replace what they can not decode by U+FFFD. ICU's own
// substitution writes U+001A for a single bad byte in some code pages, so this callback
// replaces it, with the repairs of lone bytes and ASCII second bytes.
void substitute(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  Repair repair = *static_cast<const Repair*>(context);
  std::array<UChar, 2> replacement = {0xFFFD, 0};
  int32_t count = 1;
  if (length == 1) {
    replacement[0] = loneByte(repair, static_cast<unsigned char>(codeUnits[0]));
  } else if (length == 2 && rereadsAsciiTrail(repair) &&
             static_cast<unsigned char>(codeUnits[1]) < 0x80) {
    replacement[1] = static_cast<UChar>(codeUnits[1]);
    count = 2;
  }
  *error = U_ZERO_ERROR;
  // Called by a converter of the library, which is therefore loaded.
  (*icu())->ucnv_cbToUWriteUChars(args, replacement.data(), count, 0, error);
}

struct ConverterCloser {
  const IcuLibrary* icu;
  void operator()(UConverter* converter) const { icu->ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Result<Converter> openConverter(const IcuLibrary& icu, const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  Converter converter(icu.ucnv_open(name, &error), ConverterCloser{&icu});
  if (U_FAILURE(error)) {
    return fail(std::string(text_failures::kConverterOpen) + name + ": " +
                icu.u_errorName(error));
  }
  return converter;
}

std::unexpected<Failure> converterFailure(const IcuLibrary& icu, UErrorCode error) {
  return fail(std::string(text_failures::kConversionFailed) + icu.u_errorName(error));
}

// Decodes text after its first `skip` bytes with an ICU converter, in chunks of UTF-16 that
// are repaired and then written as UTF-8.
Status decodeWithIcu(std::string& text, std::size_t skip, const IcuDecoding& decoding) {
  auto loaded = icu();
  if (!loaded) return std::unexpected(loaded.error());
  const IcuLibrary& icu = **loaded;
  auto source = openConverter(icu, decoding.converter);
  if (!source) return std::unexpected(source.error());
  auto utf8 = openConverter(icu, "UTF-8");
  if (!utf8) return std::unexpected(utf8.error());
  UErrorCode error = U_ZERO_ERROR;
  icu.ucnv_setToUCallBack(source->get(), substitute, &decoding.repair, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return converterFailure(icu, error);

  // Most parts are mostly ASCII: start at half again the input's size, double when full.
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  char* target = out.data();
  const char* in = text.data() + skip;
  const char* inEnd = text.data() + text.size();
  std::array<UChar, 16384> units;
  bool more = true;
  while (more) {
    UChar* unitsEnd = units.data();
    error = U_ZERO_ERROR;
    icu.ucnv_toUnicode(source->get(), &unitsEnd, units.data() + units.size(), &in, inEnd, nullptr,
                   /*flush=*/true, &error);
    more = error == U_BUFFER_OVERFLOW_ERROR;
    if (!more && U_FAILURE(error)) return converterFailure(icu, error);
    if (decoding.repair != Repair::kNone) {
      for (UChar* unit = units.data(); unit != unitsEnd; ++unit) {
        *unit = repairedUnit(decoding.repair, *unit);
      }
    }
    const UChar* from = units.data();
    while (true) {
      error = U_ZERO_ERROR;
      icu.ucnv_fromUnicode(utf8->get(), &target, out.data() + out.size(), &from, unitsEnd, nullptr,
                       /*flush=*/!more, &error);
      if (error != U_BUFFER_OVERFLOW_ERROR) break;
      std::size_t written = static_cast<std::size_t>(target - out.data());
      out.resize(out.size() * 2);
      target = out.data() + written;
    }
    if (U_FAILURE(error)) return converterFailure(icu, error);
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  text = std::move(out);
  return {};
}

}  // namespace

std::string_view encodingForLabel(std::string_view label) {
  while (!label.empty() && isLabelSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && isLabelSpace(label.back())) label.remove_suffix(1);
  std::array<char, 32> lower;  // longer than any label of the standard
  if (label.size() > lower.size()) return {};
  std::transform(label.begin(), label.end(), lower.begin(), [](char c) { return lowerAscii(c); });
  std::string_view key(lower.data(), label.size());
  auto labels = encodingLabels();
  auto found = std::lower_bound(labels.begin(), labels.end(), key,
                                [](const EncodingLabel& entry, std::string_view wanted) {
                                  return entry.label < wanted;
                                });
  if (found == labels.end() || found->label != key) return {};
  return found->encoding;
}

bool isUtf8Xml(std::string_view head) { return detectEncoding(head).encoding == kUtf8; }

Status decodeXmlToUtf8(std::string& text) {
  Detected detected = detectEncoding(text);
  if (detected.encoding == kUtf8) return {};
  if (detected.encoding.empty() || detected.encoding == "replacement") {
    return fail(std::string(text_failures::kUnsupportedEncoding) + quoteText(detected.label));
  }
  if (detected.encoding == "x-user-defined") {
    decodeSingleByte(text, [](unsigned char byte) { return char32_t{0xF780} + (byte - 0x80u); });
    return {};
  }
  if (detected.encoding == "iso-8859-16") {
    decodeSingleByte(text, [](unsigned char byte) {
      return byte < 0xA0 ? char32_t{byte} : char32_t{kIso8859_16[byte - 0xA0]};
    });
    return {};
  }
  for (const auto& decoding : kIcuDecodings) {
    if (decoding.encoding == detected.encoding) {
      return decodeWithIcu(text, detected.bomLength, decoding);
    }
  }
  return fail(std::string(text_failures::kUnsupportedEncoding) + quoteText(detected.label));
}

}  // namespace xs
