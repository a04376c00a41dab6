// CoInitializeEx and CoUninitialize: a count of each thread's own, first call S_OK, later ones S_FALSE.
#include <gtest/gtest.h>

#include <thread>

#include "qern/qern.h"

namespace {

TEST(ComInit, NestedCallsCountPerThreadAndUnwindToAFreshStart) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  HRESULT onOtherThread = E_FAIL;
  std::thread([&onOtherThread] {
    onOtherThread = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(onOtherThread, S_OK);
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many: nothing to take back
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
