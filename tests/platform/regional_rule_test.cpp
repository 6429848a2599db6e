// Which of a locale's separators the program takes: the time separator only
// when it is a real one, and never the decimal separator for thousands.
#include <gtest/gtest.h>

#include "Platform.h"

namespace {

struct TRuleCase {
  const char* Given[3];     // decimal, thousands, time; "" for none given
  const char* Chosen[3];    // decimal, thousands, time
};

TEST(Regional, ChooseSeparatorsTakesOnlyRealSeparators) {
  const TRuleCase cases[] = {
      {{"", "", ""}, {".", ",", ":"}},                      // nothing given
      {{".", ",", ":"}, {".", ",", ":"}},                   // en_US
      {{",", ".", ":"}, {",", ".", ":"}},                   // de_DE
      {{",", "\u202F", "."}, {",", "\u202F", "."}},         // fi_FI
      {{".", ",", "\u6642"}, {".", ",", ":"}},              // ja_JP: hour sign
      {{".", ",", "\u65F6"}, {".", ",", ":"}},              // zh_CN
      {{".", ",", "\uC2DC "}, {".", ",", ":"}},             // ko_KR: hour word and space
      {{",", "", ":"}, {",", ".", ":"}},                    // pt_PT: no thousands separator
      {{",", ",", ":"}, {",", ".", ":"}},                   // thousands same as decimal
      {{".", ".", ":"}, {".", ",", ":"}},
      {{".", ",", "h"}, {".", ",", ":"}},                   // a letter
      {{".", ",", "9"}, {".", ",", ":"}},                   // a digit
      {{".", ",", " h "}, {".", ",", ":"}},
      {{".", ",", " - "}, {".", ",", " - "}},               // three characters, no letter
      {{".", ",", "::::"}, {".", ",", ":"}},                // too long
      {{".", ",", "\t"}, {".", ",", ":"}},                  // a control character
      {{".", ",", " "}, {".", ",", " "}},
  };
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(std::string("decimal '") + c.Given[0] + "' thousands '" + c.Given[1] +
                 "' time '" + c.Given[2] + "'");
    const platform::TRegionalSeparators chosen =
        platform::ChooseSeparators(c.Given[0], c.Given[1], c.Given[2]);
    EXPECT_EQ(chosen.Decimal, c.Chosen[0]);
    EXPECT_EQ(chosen.Thousands, c.Chosen[1]);
    EXPECT_EQ(chosen.Time, c.Chosen[2]);
  }
}

}  // namespace
