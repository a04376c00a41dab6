// writtenBytes: the main stream's bytes as a host receives them from getWriteBuf.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "qern/qern.h"

namespace qern::testing {

inline std::vector<BYTE> writtenBytes(ISQERN& object) {
  BYTE* buffer = nullptr;
  ULONG count = 0xDEADBEEF;
  EXPECT_EQ(object.getWriteBuf(&buffer, &count), S_OK);
  std::vector<BYTE> bytes;
  if (buffer) bytes.assign(buffer, buffer + count);
  CoTaskMemFree(buffer);
  return bytes;
}

}  // namespace qern::testing
