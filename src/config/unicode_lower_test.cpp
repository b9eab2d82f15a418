// The compiled-in lower-casing against ICU itself (this test links ICU; the
// programs do not): every code point alone and in each final-sigma context, and
// a table of strings with the cases ICU treats specially.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

#include "config/debug_settings.h"
#include "util/text.h"

namespace tesselog::config {
namespace {

std::string icu_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string utf8(char32_t c) {
  std::string s;
  text::append_utf8(s, c);
  return s;
}

TEST(UnicodeLower, EveryCodePointAloneAndBesideASigmaIsLoweredAsIcuLowersIt) {
  // A capital sigma is final after a cased letter (case-ignorable ones skipped)
  // and not before one: each code point goes in every place that decides it.
  const std::string sigma = "\u03A3";
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string ch = utf8(c);
    for (const std::string& in : {ch, ch + sigma, "A" + ch + sigma, "A" + sigma + ch, "A" + sigma + ch + "b",
                                  "A" + sigma + ch + "." }) {
      const std::string ours = unicode_lower(in);
      if (ours != icu_lower(in) && ++differences <= 20) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " in \"" << in << "\": \"" << ours
                      << "\", ICU \"" << icu_lower(in) << "\"";
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(UnicodeLower, StringsWithTheCasesIcuHandlesApart) {
  const char* cases[] = {
      "",
      "TRUE", "True", "1", "FALSE", " true ",
      "\u0130",                         // capital I with dot: i and a combining dot above
      "\u0130STANBUL", "I\u0307", "\u0049\u0300",  // no Turkish or Lithuanian rules in the root locale
      "\u03A3", "\u039F\u03A3", "\u039F\u03A3\u039F", "\u039F\u03A3 \u039F", "\u039F\u03A3.", "\u039F\u03A3\u0301",
      "\u039F\u0301\u03A3", "\u039F'\u03A3", "\u039F\u03A3'\u039F", "\u039F\u03A3\u03A3", "\u03A3\u039F",
      "1\u03A3", "\u0345\u03A3", "A\u0345\u03A3", "A\u00AD\u03A3", "A\u03A3\u00AD", "A\u03A3\u00ADB",
      "\u039F\u03A3\u200D\u03A3", "\u1F88\u03A3", "\u1F88", "\u1FFC",  // title-case Greek with ypogegrammeni
      "\u2126", "\u212A", "\u212B",     // ohm, kelvin, angstrom signs
      "\U00010400\U00010428", "\U0001E900", "\U00016E40",  // beyond the BMP
      "\u0041\u030A\u0301", "\u01C5\u01C4\u01C6", "\u10A0\u1C90", "\u13A0\uAB70",
      "\xEF\xBF\xBD",                   // U+FFFD itself
  };
  for (const char* in : cases) EXPECT_EQ(unicode_lower(in), icu_lower(in)) << in;
}

}  // namespace
}  // namespace tesselog::config
