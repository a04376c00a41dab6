// Byte literals and expectations shared by the layer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "qern/qern.hpp"

namespace qern::testing {

inline std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  out.reserve(values.size());
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

inline std::vector<BYTE> plainBytes(const std::vector<std::byte>& bytes) {
  std::vector<BYTE> out;
  out.reserve(bytes.size());
  for (std::byte b : bytes) out.push_back(static_cast<BYTE>(b));
  return out;
}

// The error a Result or Status carries; fails the test when there is none.
template <class R>
Error errorOf(const R& result) {
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? Error{S_OK, "no error", {}, {}} : result.error();
}

}  // namespace qern::testing
