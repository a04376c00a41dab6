// Interlocked increment and decrement: the new value back, and no update lost between threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qern/qern.h"

namespace {

TEST(Interlocked, EachStepReturnsTheNewValueAcrossZero) {
  LONG volatile counter = 1;
  EXPECT_EQ(InterlockedDecrement(&counter), 0);
  EXPECT_EQ(InterlockedDecrement(&counter), -1);
  EXPECT_EQ(InterlockedIncrement(&counter), 0);
  EXPECT_EQ(InterlockedIncrement(&counter), 1);
  EXPECT_EQ(counter, 1);
}

TEST(Interlocked, ConcurrentStepsLoseNoUpdate) {
  LONG volatile counter = 0;
  constexpr int kThreads = 8;
  constexpr int kSteps = 50000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < kSteps; ++i) {
        InterlockedIncrement(&counter);
        if (t % 2 == 0) InterlockedDecrement(&counter);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads / 2 * kSteps);
}

}  // namespace
