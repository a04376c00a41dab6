// A progress bar on standard error for long walks: drawn only on a terminal, and only once the work
// has taken more than a moment, so short runs and redirected output never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>

namespace qern::tool {

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds kDelay{500};
  static constexpr std::chrono::milliseconds kInterval{100};

  // `enabled`: standard error is a terminal worth drawing on.
  ProgressBar(std::ostream& err, bool enabled, uint64_t total, Clock clock = std::chrono::steady_clock::now);
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(uint64_t done);
  // Removes the bar, if drawn, so another line can go to standard error.
  void clear();

 private:
  void draw(uint64_t done);

  std::ostream& err_;
  bool enabled_;
  uint64_t total_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
};

// Whether standard error (2) or standard output (1) is a terminal.
bool isTerminal(int descriptor);

}  // namespace qern::tool
