// net/rtmp/stream/stream_statistics.cpp: rate meters, the frame-rate record
// and the stream's figures built on them.
#include "net/rtmp/stream/stream_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gc/arm_numeric.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/stream_clock.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/display/object_media.h"

// ---- StreamRateMeter ----

void StreamRateMeter::reset() {
  // m_lastType is left alone, and so are the slots' kinds: a time of 0 already makes the clock
  // readers skip a slot, and the next add or addMarker overwrites the whole of it.
  m_count = 0;
  m_total = 0;
  m_rateSum = 0;
  m_rateCount = 0;
  for (Sample& s : m_samples) {
    s.time = 0;
    s.value = 0;
  }
}

void StreamRateMeter::addTimed(std::uint32_t value, std::uint32_t timeMs, std::uint8_t type, bool traceStatistics) {
  m_lastType = type;
  // The count goes up before it picks the slot, so the first sample lands in slot 1 and the 64th
  // in slot 0. A count of 64 therefore means all media slots are written.
  ++m_count;
  Sample& s = m_samples[m_count % kMediaSlots];
  s.time = timeMs;
  s.value = value;
  // The rate exists from the 64th sample on; sampling it earlier would put
  // a 0 into every average.
  if (traceStatistics && m_count % 63 == 0 && m_count >= kMediaSlots) {
    // Both conditions first hold at a count of 126, then at 189, 252 and so on. The rate is added
    // as a whole number.
    m_rateSum += vmpi::armToUint32(rate());
    ++m_rateCount;
  }
}

// Slot order does not matter here, as only the sum and the extreme times count. With 64 samples of
// 500 bytes stamped 1000 to 3000 ms the sum is 32000 and the span 2000, which gives 16000 bytes
// per second. Samples that all carry one timestamp are taken as one second's worth.
double StreamRateMeter::rate() const {
  if (m_count < kMediaSlots) return 0;
  double sum = 0;
  std::uint32_t smallest = m_samples[0].time, largest = m_samples[0].time;
  for (std::uint32_t i = 0; i < kMediaSlots; ++i) {
    sum += m_samples[i].value;
    smallest = std::min(smallest, m_samples[i].time);
    largest = std::max(largest, m_samples[i].time);
  }
  if (!(sum > 0)) return 0;
  const std::uint32_t span = largest - smallest;
  return sum * 1000 / (span == 0 ? 1000 : span);
}

// The mean of the sampled rates, cut to a whole number. Without samples the rate of the present
// window is used, which is itself 0 below 64 samples.
std::uint32_t StreamRateMeter::averageRate() const {
  return m_rateCount != 0 ? std::uint32_t(m_rateSum / m_rateCount) : vmpi::armToUint32(rate());
}

void StreamRateMeter::add(std::uint32_t value, std::uint8_t type) {
  m_lastType = type;
  const std::uint32_t now = streamClockMillis();
  // The total covers everything since the last reset, while the ring forgets a sample when its
  // slot is reused 128 entries later.
  m_total += value;
  ++m_count;
  // Replacing the whole sample also clears a marker kind the slot held on the previous lap.
  m_samples[m_count % kSlots] = Sample{now, double(value), 0};
}

void StreamRateMeter::addMarker(std::uint16_t kind) {
  const std::uint32_t now = streamClockMillis();
  ++m_count;
  // A gap start never takes the last slot, so that the walk in slot order
  // meets it before the end marker that follows in slot 0.
  if (kind == kGapStart && m_count % kSlots == kSlots - 1) {
    // A plain sample of value 0 fills the last slot. With m_count at 126, a gap start raises it to
    // 127, the filler goes into slot 127, and the start goes into slot 0 under count 128.
    m_samples[kSlots - 1] = Sample{now, 0, 0};
    ++m_count;
  }
  m_samples[m_count % kSlots] = Sample{now, 0, kind};
}

double StreamRateMeter::recentRate() const {
  const std::uint32_t now = streamClockMillis();
  double total = 0;
  std::uint32_t smallest = 0, largest = 0;
  bool any = false;
  for (const Sample& s : m_samples) {
    // The unsigned difference gives the right age even when the millisecond clock has wrapped
    // between the sample and now.
    if (s.kind == kGapStart || s.kind == kGapEnd || s.time == 0 || now - s.time >= 2000) continue;
    total += s.value;
    // Signed differences order the times across a clock wrap, where a plain comparison would take
    // the newer time for the smaller one.
    if (!any || std::int32_t(s.time - smallest) < 0) smallest = s.time;
    if (!any || std::int32_t(s.time - largest) > 0) largest = s.time;
    any = true;
  }
  if (!(total > 0)) return 0;
  // The span reaches back at least one second, so a short burst is not blown up. 3000 bytes
  // received 200 ms ago give 3000 per second; with another 3000 from 1500 ms ago the span is 1500
  // ms and the rate 4000.
  const std::uint32_t start = now - smallest >= 1000 ? smallest : now - 1000;
  const std::uint32_t end = std::int32_t(largest - now) > 0 ? largest : now;
  const std::int32_t span = std::int32_t(end - start);
  return total * 1000 / (span > 0 ? span : 1000);
}

double StreamRateMeter::gapFreeRate() const {
  std::uint32_t pendingStart = 0, pendingEnd = 0;
  double gap = 0, total = 0;
  std::uint32_t smallest = 0, largest = 0;
  bool any = false;
  for (const Sample& s : m_samples) {
    if (s.time == 0) continue;
    if (s.kind == kGapStart) {
      // The walk goes by slot, not by time, so after a wrap of the ring it can meet an end before
      // its start. A start at 4000 ms in slot 126 and its end at 4600 in slot 2 still add 600
      // here.
      if (pendingEnd != 0 && s.time < pendingEnd)
        gap += pendingEnd - s.time;
      else
        pendingStart = s.time;
      pendingEnd = 0;
    } else if (s.kind == kGapEnd) {
      // The usual order: a start at 1000 and an end at 1400 add 400. An end without a start before
      // it is kept for a start in a later slot; a marker that stays unpaired adds no gap.
      if (pendingStart != 0) {
        if (pendingStart < s.time) gap += s.time - pendingStart;
        pendingStart = 0;
      } else {
        pendingEnd = s.time;
      }
    }
    // Markers have the value 0 and add nothing to the total, but their times still widen the span
    // that the gap is taken from.
    total += s.value;
    if (!any || s.time < smallest) smallest = s.time;
    if (!any || s.time > largest) largest = s.time;
    any = true;
  }
  if (!(total > 0)) return 0;
  const double span = double(largest - smallest);
  // Marker pairs that overlap can claim more gap than the ring spans; the
  // plain recent rate stands in for a span that is not positive.
  if (largest == smallest || gap == span || span - gap <= 0) return recentRate();
  // For example, 8000 bytes over a span of 5000 ms with 1000 ms of gap give 8000 * 1000 / 4000 =
  // 2000 bytes per second.
  return total * 1000 / (span - gap);
}

// ---- StreamFpsStats ----

void StreamFpsStats::record(bool shown, std::uint32_t now) {
  if (shown) {
    ++m_frameCount;
    m_frameTimes[m_frameCount % 16] = now;
    // Until 16 frames have been written the ring holds unset or outdated times, so the current
    // rate is left as it was.
    if (m_frameCount < 16) return;
    // Sixteen times enclose fifteen intervals, hence the 15000 below: frames 40 ms apart span 600
    // ms and give 25 fps.
    m_minTime = *std::min_element(std::begin(m_frameTimes), std::end(m_frameTimes));
    m_maxTime = *std::max_element(std::begin(m_frameTimes), std::end(m_frameTimes));
    // Sixteen frames inside one millisecond count as one millisecond apart,
    // not as a division by zero.
    m_currentFps = 15000.0 / std::max<std::uint32_t>(m_maxTime - m_minTime, 1);
    m_fpsSum += m_currentFps;
    ++m_fpsCount;
    return;
  }
  if (m_frameCount < 16) return;
  if (now - m_maxTime <= 4000) {
    // The time since the last frame counts as a sixteenth interval. With frames 40 ms apart, one
    // second after the last of them this gives 16000 / 1600 = 10 fps. These decayed rates do not
    // enter the average.
    m_currentFps = 16000.0 / std::max<std::uint32_t>(now - m_minTime, 1);
  } else {
    m_currentFps = 0;
    // A count of 0 demands 16 new frames before a rate appears again. The sum and count behind
    // averageFps stay, so the average still includes the rates from before the pause.
    m_frameCount = 0;
  }
}

double StreamFpsStats::averageFps() const {
  if (m_fpsCount == 0) return 0;
  // Rounds to the nearest hundredth: 24.996 becomes 25, and 23.974 becomes 23.97.
  return std::floor((m_fpsSum / m_fpsCount + 0.005) * 100) / 100;
}

// ---- the stream's figures ----

namespace {

// The meter of a kind number: 0 all bytes, 8/40 audio, 9/41 video, 18/50
// data, 51 the video message count; -1 for any other kind.
int meterOfKind(int kind) {
  // Meters 5 and 6, which mediaRate adds up, have no kind number and cannot be reached through
  // here.
  switch (kind) {
    case 0: return 3;
    case 8:
    case 40: return 1;
    case 9:
    case 41: return 0;
    case 18:
    case 50: return 2;
    case 51: return 4;
    default: return -1;
  }
}

const char* codecName(std::int32_t id) {
  switch (id) {
    case 2: return "sorenson";
    case 3: return "homebrew";
    case 4: return "vp6";
    case 7: return "h264";
    default: return "???";
  }
}

}  // namespace

void NetStream::countMessageBytes(std::uint32_t length, std::uint8_t type) {
  CriticalSectionScope hold(m_countersLock);
  if (type == 8 || type == 40) {
    m_rateMeters[1].add(length, type);
  } else if (type == 9 || type == 41) {
    m_rateMeters[0].add(length, type);
    // Each video message adds 100 rather than 1, so 25 messages within the last second read as a
    // rate of 2500 for kind 51.
    m_rateMeters[4].add(100, 51);
  } else {
    // Whatever is neither audio nor video counts as data. Every message also goes into meter 3
    // below, so that meter is the sum of the three kinds.
    m_rateMeters[2].add(length, type);
  }
  m_rateMeters[3].add(length, type);
}

void NetStream::markByteMeter(std::uint16_t kind) {
  CriticalSectionScope hold(m_countersLock);
  // Only the all-bytes meter gets gap markers, because currentBytesPerSecond is the one reader
  // that leaves gaps out.
  m_rateMeters[3].addMarker(kind);
}

void NetStream::addMediaSample(int meter, std::uint32_t length, std::uint32_t timestamp, std::uint8_t type) {
  const bool trace = statisticsTraceOn();
  CriticalSectionScope hold(m_countersLock);
  m_rateMeters[meter].addTimed(length, timestamp, type, trace);
}

double NetStream::bytesByKind(int kind) {
  const int meter = meterOfKind(kind);
  if (meter < 0) return 0;
  CriticalSectionScope hold(m_countersLock);
  return m_rateMeters[meter].total();
}

double NetStream::bytesPerSecondByKind(int kind) {
  const int meter = meterOfKind(kind);
  if (meter < 0) return 0;
  CriticalSectionScope hold(m_countersLock);
  return m_rateMeters[meter].recentRate();
}

double NetStream::currentBytesPerSecond() {
  CriticalSectionScope hold(m_countersLock);
  return m_rateMeters[3].gapFreeRate();
}

double NetStream::mediaRate() {
  CriticalSectionScope hold(m_countersLock);
  return m_rateMeters[5].rate() + m_rateMeters[6].rate();
}

void NetStream::infoValues(double (&values)[20]) {
  // The getters lock one by one, so the twenty values are not a snapshot of a single moment.
  values[0] = bytesPerSecondByKind(0);
  values[1] = bytesByKind(0);
  values[2] = currentBytesPerSecond();
  static const int kKinds[3] = {8, 9, 18};
  for (int k = 0; k < 3; ++k) {
    // Rate and total alternate: audio in 3 and 4, video in 5 and 6, data in 7 and 8.
    values[3 + 2 * k] = bytesPerSecondByKind(kKinds[k]);
    values[4 + 2 * k] = bytesByKind(kKinds[k]);
  }
  values[9] = mediaRate();
  values[10] = m_droppedFrames;
  for (int k = 0; k < 3; ++k) {
    values[11 + k] = getKindBufferBytes(k);
    values[14 + k] = getKindBufferLength(k);
  }
  values[17] = roundTripTime();
  values[18] = lossRate(8);
  values[19] = lossRate(9);
}

std::uint32_t NetStream::mediaBytesPerSecond() {
  CriticalSectionScope hold(m_countersLock);
  return m_rateMeters[5].averageRate() + m_rateMeters[6].averageRate();
}

void NetStream::setLossRate(std::uint8_t type, double rate) {
  CriticalSectionScope hold(m_statsLock);
  if (type == 8) m_lossRates[0] = rate;
  if (type == 9) m_lossRates[1] = rate;
}

double NetStream::lossRate(std::uint8_t type) {
  // The send channels are never bound to an RTMFP flow here, so the figure
  // the engine stored is the one there is.
  CriticalSectionScope hold(m_statsLock);
  if (type == 8) return m_lossRates[0];
  if (type == 9) return m_lossRates[1];
  return 0;
}

double NetStream::roundTripTime() { return 0; }

void NetStream::recordFrame(bool shown) {
  CriticalSectionScope hold(m_statsLock);
  m_fpsStats.record(shown, streamClockMillis());
}

double NetStream::currentFps() {
  CriticalSectionScope hold(m_statsLock);
  return m_fpsStats.m_currentFps;
}

void NetStream::updatePlayPosition(bool frame) {
  {
    CriticalSectionScope hold(m_lock);
    // The position is in seconds: a clock of 12500 ms with m_startTime at 10 gives 2.5.
    m_playPosition = double(streamClockMillis()) / 1000 - m_startTime;
  }
  // m_lock is already released here, so it is never held while recordFrame takes m_statsLock.
  if (frame) recordFrame(true);
}

bool NetStream::statisticsTraceOn() { return false; }

void NetStream::writeTraceLine(const char* line) {
  // The line is passed as an argument, not as the format, because the URL in it may contain
  // percent signs.
  if (m_player != nullptr && m_player->m_globals != nullptr) m_player->m_globals->trace(2, "%s", line);
}

void NetStream::writeCodecStatistics() {
  double averageFps;
  {
    // The lock covers just the frame figures; it is released before mediaBytesPerSecond takes
    // m_countersLock and before the line is written.
    CriticalSectionScope hold(m_statsLock);
    if (m_fpsStats.m_fpsCount == 0) return;
    averageFps = m_fpsStats.averageFps();
  }
  char text[128];
  std::snprintf(text, sizeof text, "avgfps=%f,", averageFps);
  std::string line = text;
  if (m_videoDecoder != nullptr) {
    // The byte rate becomes a double before the multiplication by 8, so the bit rate cannot wrap
    // in 32 bits before armToInt32 converts it.
    std::snprintf(text, sizeof text, "codec=%s,bitrate=%d", codecName(m_videoDecoder->codecId(0)),
                  vmpi::armToInt32(double(mediaBytesPerSecond()) * 8));
    line += text;
  }
  if (m_connection != nullptr) {
    line += ",url=";
    // The URL goes straight into the string, so the 128 bytes of text do not cut it.
    line += m_connection->m_uri;
  }
  line += "\r\n";
  writeTraceLine(line.c_str());
}

void NetStream::resetStatistics() {
  {
    CriticalSectionScope hold(m_countersLock);
    // Meter 4, the video message count, keeps its history through a reset.
    for (int i = 0; i < 7; ++i)
      if (i != 4) m_rateMeters[i].reset();
  }
  CriticalSectionScope hold(m_statsLock);
  // A fresh record also drops the sum behind averageFps, so the average starts anew here.
  m_fpsStats = StreamFpsStats();
  for (double& loss : m_lossRates) loss = 0;
}
