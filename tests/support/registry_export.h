// The POSIX platform layer's registry as text, and a fixture that starts and ends each test with it empty.
#pragma once

#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qern/qern.h"

namespace qern::testing {

inline constexpr std::string_view kRegistryHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// The whole registry in the export format; the export failing fails the calling test.
inline std::string exportedRegistry() {
  size_t needed = 0;
  EXPECT_EQ(QernRegistryExportText(nullptr, 0, &needed), ERROR_MORE_DATA);
  std::string text(needed, '\0');
  EXPECT_EQ(QernRegistryExportText(text.data(), text.size(), &needed), ERROR_SUCCESS);
  text.resize(needed);
  return text;
}

inline LSTATUS importRegistry(std::string_view text, DWORD* errorLine = nullptr) {
  return QernRegistryImportText(text.data(), text.size(), errorLine);
}

class EmptyRegistry : public ::testing::Test {
 protected:
  void SetUp() override { QernRegistryReset(); }
  void TearDown() override { QernRegistryReset(); }
};

}  // namespace qern::testing

#endif
