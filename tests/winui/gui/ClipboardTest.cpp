// Text through the real clipboard.
#include "winui/Clipboard.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(ClipboardTest, TextRoundTrips) {
  // The empty string is one of the texts, so clearing to nothing must round-trip too.
  for (std::wstring text : {std::wstring(L"C:\\Backup\\%date%"), std::wstring(L"Kennwort \u00e4\u00f6\u00fc \u20ac\r\nline 2"),
                            std::wstring()}) {
    if (!SetClipboardText(text)) {
      ADD_FAILURE() << "not set: " << text;
      continue;
    }
    EXPECT_TRUE(ClipboardHasText());
    // Set to "old" first, so a read that leaves the string untouched fails the equality check
    // below.
    std::wstring back = L"old";
    EXPECT_TRUE(GetClipboardText(back)) << text;
    EXPECT_EQ(back, text);
  }
}

}  // namespace
}  // namespace hv
