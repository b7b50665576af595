// media/sound/audio_latency_estimator.cpp
#include "media/sound/audio_latency_estimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

void AudioLatencyEstimator::clear(Window& w) {
  w.minimum = std::numeric_limits<double>::infinity();
  w.maximum = 0;
  w.spread = 0;
}

void AudioLatencyEstimator::resetAll() {
  m_current = 0;
  m_accumulated = 0;
  for (Window& w : m_windows) clear(w);
}

void AudioLatencyEstimator::resetWindow() {
  m_accumulated = 0;
  clear(m_windows[std::size_t(m_current)]);
}

void AudioLatencyEstimator::discontinuity() {
  Window& w = m_windows[std::size_t(m_current)];
  // An empty window has no spread to carry (infinity would end its measure).
  if (!std::isinf(w.minimum)) w.spread += w.maximum - w.minimum;
  w.maximum = 0;
  w.minimum = std::numeric_limits<double>::infinity();
}

void AudioLatencyEstimator::addMessage(std::uint32_t timestamp, std::int32_t duration, std::uint32_t nowMs) {
  // Offset by the 32-bit range, so that media time wrapping keeps d positive.
  const double d = double(nowMs) - double(timestamp) + 4294967295.0;
  Window& w = m_windows[std::size_t(m_current)];
  if (std::isinf(w.minimum)) {
    w.minimum = w.maximum = d;
  } else {
    // The spread is measured from the window's first arrival.
    w.maximum = std::max(w.maximum, d);
    if (w.maximum - w.minimum + w.spread > 2147483647.0) resetWindow();
  }
  m_accumulated += std::max(duration, 0);
  if (m_accumulated > kWindowLength) {
    m_current = (m_current + 1) & (kWindows - 1);
    resetWindow();
  }
}

std::int32_t AudioLatencyEstimator::estimate() const {
  double sum = 0, weights = 0;
  double a = 1, b = 2;  // Fibonacci weights, the oldest window first
  for (int i = 1; i < kWindows; ++i) {
    const Window& w = m_windows[std::size_t((m_current + i) & (kWindows - 1))];
    const double value = std::isinf(w.minimum) ? kMinLatency : std::max<double>(kMinLatency, w.maximum - w.minimum + w.spread);
    sum += a * value;
    weights += a;
    const double next = a + b;
    a = b;
    b = next;
  }
  const double average = std::max<double>(kMinLatency, sum / weights);
  return std::int32_t(std::min<double>(average, kMaxLatency));
}
