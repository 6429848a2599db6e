// The in-line compare of short texts against the compare of the standard
// library: every length up to past the words it loads, alike and differing
// in each byte, and texts of different lengths that share their bytes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "SameText.h"

namespace history {
namespace {

TEST(SameText, ComparesAsTheStandardCompareDoes) {
  const std::string text = "10.200.255.254 site-1000 2001:db8::1234:5678";
  for (size_t size = 0; size <= 40; ++size) {
    const std::string a = text.substr(0, size);
    std::string b = a;  // apart in memory, so that no compare can go by the place
    EXPECT_TRUE(IsSameText(a, b)) << size;
    for (size_t at = 0; at < size; ++at) {
      b[at] ^= 0x20;
      EXPECT_FALSE(IsSameText(a, b)) << size << " " << at;
      b[at] = static_cast<char>(0x80 | at);  // a byte above 127 compares as one too
      EXPECT_EQ(IsSameText(a, b), a == b) << size << " " << at;
      b[at] = a[at];
    }
    if (size > 0) {
      EXPECT_FALSE(IsSameText(a, std::string_view(b).substr(0, size - 1))) << size;
      EXPECT_FALSE(IsSameText(std::string_view(a).substr(1), b)) << size;
    }
  }
}

}  // namespace
}  // namespace history
