// What the window floods measure besides their rate: how late a 1 ms timer
// ran (the longest the window would have left input waiting) and the
// resident memory sampled along the way.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "memory_figures.h"

namespace kestrova::bench {

// The lateness of a precise 1 ms timer while it runs, in milliseconds.
class StallMeter {
 public:
  explicit StallMeter(const QElapsedTimer& clock) : clock_(clock) {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      lateness_.push_back(std::max(0.0, (now - lastTick_) / 1e6 - 1.0));
      lastTick_ = now;
    });
  }
  void Start() {
    lastTick_ = clock_.nsecsElapsed();
    ticker_.start();
  }
  // Stops the timer and sorts what it saw for the figures below.
  void Stop() {
    ticker_.stop();
    std::sort(lateness_.begin(), lateness_.end());
  }
  double Longest() const { return lateness_.empty() ? 0 : lateness_.back(); }
  double P99() const { return lateness_.empty() ? 0 : lateness_[lateness_.size() * 99 / 100]; }
  std::size_t Ticks() const { return lateness_.size(); }

 private:
  const QElapsedTimer& clock_;
  QTimer ticker_;
  qint64 lastTick_ = 0;
  std::vector<double> lateness_;
};

// The resident set size in KiB, sampled every interval while it runs.
class ResidentSampler {
 public:
  explicit ResidentSampler(std::chrono::milliseconds interval) {
    sampler_.setInterval(static_cast<int>(interval.count()));
    QObject::connect(&sampler_, &QTimer::timeout, [this] { samples_.push_back(ResidentKilobytes()); });
  }
  void Start() { sampler_.start(); }
  void Stop() { sampler_.stop(); }
  const std::vector<long>& Samples() const { return samples_; }
  // The highest sample; -1 when none was taken.
  long Highest() const { return samples_.empty() ? -1 : *std::max_element(samples_.begin(), samples_.end()); }

 private:
  QTimer sampler_;
  std::vector<long> samples_;
};

}  // namespace kestrova::bench
