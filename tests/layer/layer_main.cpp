// The layer tests' entry point: the component runtime initialised for the test thread.
#include <gtest/gtest.h>

#include "qern/qern.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const qern::Apartment apartment;
  return RUN_ALL_TESTS();
}
