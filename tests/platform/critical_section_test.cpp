// Critical sections: one holder at a time, entered again by its holder, and a zeroed section is free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform_under_test.h"
#include "qern/qern.h"

namespace {

// The suite's name puts it among the tests the ThreadSanitizer build runs.
TEST(ConcurrencyCriticalSection, NoIncrementIsLostBetweenThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;  // plain on purpose: only the section orders the threads' updates
  constexpr int kThreads = 4;
  constexpr int kSteps = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSteps; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kSteps);
  DeleteCriticalSection(&section);
}

// The holder enters twice and must leave twice before another thread gets in.
TEST(ConcurrencyCriticalSection, TheHolderEntersAgainAndOthersWaitForItsLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  LeaveCriticalSection(&section);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered) << "the other thread got in while the section was still held once";
  LeaveCriticalSection(&section);
  other.join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, AZeroedSectionIsFreeBeforeItIsInitialised) {
  if (!qern::testing::kOwnPlatformLayer) GTEST_SKIP() << "the system's sections must be initialised";
  static CRITICAL_SECTION section;  // zero-initialised, as a static of the module is before its initialisers run
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  for (int i = 0; i < 500 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(entered) << "the section stayed held after its holder left";
  if (!entered) other.detach(); else other.join();
}

}  // namespace
