// Entry of every test executable: wide arguments (the programs are built with -municode).
#include <gtest/gtest.h>

#include "support/TestSupport.h"

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  hvtest::FailOnReportedErrors();
  return RUN_ALL_TESTS();
}
