// Drawing the progress bar.
#include "progress.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qern::tool {

namespace {

constexpr int kBarWidth = 30;
constexpr size_t kLineWidth = 72;

std::string amount(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& err, bool enabled, uint64_t total, Clock clock)
    : err_(err), enabled_(enabled && total > 0), total_(total), clock_(std::move(clock)) {
  if (enabled_) start_ = lastDraw_ = clock_();
}

void ProgressBar::update(uint64_t done) {
  if (!enabled_) return;
  const auto now = clock_();
  if (now - start_ < kDelay || (drawn_ && now - lastDraw_ < kInterval)) return;
  lastDraw_ = now;
  draw(done);
}

void ProgressBar::draw(uint64_t done) {
  if (done > total_) done = total_;
  const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kBarWidth);
  const int percent = static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(total_));
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " + std::to_string(percent) +
                     "%  " + amount(done) + " of " + amount(total_);
  if (line.size() < kLineWidth) line += std::string(kLineWidth - line.size(), ' ');
  err_ << line << std::flush;
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  err_ << '\r' << std::string(kLineWidth, ' ') << '\r' << std::flush;
  drawn_ = false;
}

bool isTerminal(int descriptor) {
#if defined(_WIN32)
  return _isatty(descriptor) != 0;
#else
  return ::isatty(descriptor) != 0;
#endif
}

}  // namespace qern::tool
