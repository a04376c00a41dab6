// The test harness builds and links the codec below the shell.
#include <gtest/gtest.h>

#include "support/test_codec.h"

TEST(Harness, LoadFloatIsNotImplemented) {
  qern::testing::TestCodec codec;
  EXPECT_EQ(codec.loadFloat(nullptr, nullptr), E_NOTIMPL);
}
