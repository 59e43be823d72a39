#include "base/os/WinUtils.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(WinUtilsTest, CodePageList) {
  std::vector<std::pair<std::wstring, UINT>> list{{L"old", 1}};
  ASSERT_TRUE(GetCodePageList(list, L"Default"));
  ASSERT_GT(list.size(), 2u);
  EXPECT_EQ(list[0].first, L" Default");
  EXPECT_EQ(list[0].second, 0u);
  bool has1252 = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].second == 1252) {
      has1252 = true;
      EXPECT_TRUE(list[i].first.ends_with(L" - (1252)")) << list[i].first;
      EXPECT_NE(list[i].first.find(L"1252"), 0u);  // the number itself is no longer in front
    }
    if (i > 0) {
      EXPECT_NE(CompareStringOrdinal(list[i - 1].first.c_str(), -1, list[i].first.c_str(), -1, TRUE), CSTR_GREATER_THAN);
    }
  }
  EXPECT_TRUE(has1252);
  ASSERT_TRUE(GetCodePageList(list, L""));
  EXPECT_NE(list[0].first[0], L' ');
}

TEST(WinUtilsTest, SafeFormatStrIsSafeFormat) {
  EXPECT_EQ(SafeFormatStr(L"%s: %u", L"a", 2u), L"a: 2");
  EXPECT_EQ(SafeFormatStr(L"%d", L"x"), L"Format error: %d");
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// A token that cannot be opened, or a privilege that does not exist, is a failure.
TEST(WinUtilsTest, PrivilegeFailuresAreFailures) {
  EXPECT_FALSE(EnableProcessPrivilege(nullptr, L"SeShutdownPrivilege"));
  EXPECT_FALSE(EnableProcessPrivilege(GetCurrentProcess(), L"SeNoSuchPrivilege"));
}

}  // namespace
}  // namespace hv
