// The progress bar: nothing for short work or off a terminal, then a bar that redraws at most ten
// times a second and clears itself.
#include "progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qern::tool {
namespace {

using namespace std::chrono_literals;

std::string barLine(const std::string& bar, const std::string& rest) {
  std::string line = "\r[" + bar + "] " + rest;
  return line + std::string(72 - line.size(), ' ');
}

TEST(ProgressBar, DrawsOnlyOnceTheWorkTakesMoreThanAMoment) {
  std::chrono::steady_clock::time_point now{};
  std::ostringstream err;
  ProgressBar bar(err, true, 2u << 20, [&] { return now; });
  bar.update(1u << 18);
  now += 400ms;
  bar.update(1u << 19);
  EXPECT_EQ(err.str(), "");

  now += 200ms;
  bar.update(1u << 20);
  const std::string half = barLine(std::string(15, '#') + std::string(15, '-'), "50%  1.0 MiB of 2.0 MiB");
  EXPECT_EQ(err.str(), half);

  now += 50ms;
  bar.update(3u << 19);
  EXPECT_EQ(err.str(), half);

  now += 100ms;
  bar.update(2u << 20);
  const std::string full = barLine(std::string(30, '#'), "100%  2.0 MiB of 2.0 MiB");
  EXPECT_EQ(err.str(), half + full);

  bar.clear();
  EXPECT_EQ(err.str(), half + full + "\r" + std::string(72, ' ') + "\r");
  bar.clear();
  EXPECT_EQ(err.str(), half + full + "\r" + std::string(72, ' ') + "\r");
}

TEST(ProgressBar, StaysSilentOffATerminalAndForEmptyData) {
  std::chrono::steady_clock::time_point now{};
  std::ostringstream err;
  {
    ProgressBar off(err, false, 1000, [&] { return now; });
    ProgressBar empty(err, true, 0, [&] { return now; });
    now += 10s;
    off.update(500);
    empty.update(0);
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace qern::tool
