// media/sound/time_scaler.cpp
#include "media/sound/time_scaler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "gc/system_alloc.h"

// The engine lives in system memory and is constructed in place, so it must be released through
// destroy(), not delete. configure() makes it ready before it is handed out.
TimeScaler* TimeScaler::init(double factor, std::int32_t rate) {
  auto* engine = new (Vxgc::systemAlloc(sizeof(TimeScaler), Vxgc::kZero)) TimeScaler();
  engine->configure(factor, rate);
  return engine;
}

void TimeScaler::destroy(TimeScaler* engine) {
  if (engine == nullptr) return;
  Vxgc::systemFreeIfSet(engine->m_pending);
  engine->~TimeScaler();
  Vxgc::systemFree(engine);
}

// Answers the output samples in one block. An unlisted rate gets about 33 ms: 32000 gives 1044.
std::int32_t TimeScaler::periodForRate(std::int32_t rate) {
  switch (rate) {
    case 8000:
    case 10000:
      return 270;
    case 11000:
    case 11025:
      return 360;
    case 12000:
      return 370;
    case 16000:
      return 510;
    case 22000:
    case 22050:
      return 730;
    case 44000:
      return 1200;
    case 44100:
      return 1480;
    default:
      return std::int32_t(rate / 30.625);
  }
}

void TimeScaler::setBlockSizes(std::int32_t outputBlock, std::int32_t inputBlock) {
  // The held samples sit right after the output block in m_overlap, so a new output size would
  // misplace them and they are dropped. A change of the input size alone keeps them.
  if (outputBlock != m_outputBlock) m_heldCount = 0;
  m_outputBlock = outputBlock;
  m_inputBlock = inputBlock;
}

void TimeScaler::ensurePending() {
  if (m_pending != nullptr && m_pendingCapacity >= m_inputBlock) return;
  Vxgc::systemFreeIfSet(m_pending);
  // The spare 512 samples let the factor rise a little without a new buffer. A new buffer starts
  // empty, so samples pending in the old one are lost.
  m_pendingCapacity = m_inputBlock + 512;
  m_pending = static_cast<std::int16_t*>(Vxgc::systemAlloc(std::size_t(m_pendingCapacity) * 2, Vxgc::kZero));
  m_pendingCount = 0;
}

void TimeScaler::configure(double factor, std::int32_t rate) {
  assert(factor >= 1 && factor <= 2);
  m_pendingCount = 0;
  m_factor = factor;
  m_heldCount = 0;
  m_rate = rate;
  const std::int32_t period = periodForRate(rate);
  // The output block is fixed by the rate and the input block grows with the factor: 360 samples
  // out and, at 1.25, 450 in.
  setBlockSizes(period, std::int32_t(period * factor));
  ensurePending();
}

void TimeScaler::setFactor(double factor) {
  assert(factor >= 1 && factor <= 2);
  m_factor = factor;
  // Keeps the output block, so the held samples survive and the factor can change in mid-stream
  // without a break.
  setBlockSizes(m_outputBlock, std::int32_t(m_outputBlock * factor));
  ensurePending();
}

void TimeScaler::emitOutput(std::int16_t* out) const {
  for (int i = 0; i < m_outputBlock; ++i) {
    const double v = m_overlap[i];
    out[i] = v > 32767 ? 32767 : v < -32767 ? -32767 : std::int16_t(v);
  }
}

// With P = 360 and L = 450, four blocks are simply appended, the held count growing by 90 each to
// 360. On the fifth 450 + 360 exceeds 720, so the tail is overlapped with the input at the best
// match. The held count stays at or below P, which keeps the copies in range.
void TimeScaler::compressBlock(const std::int16_t* in, std::int16_t* out) {
  const int L = m_inputBlock, P = m_outputBlock;
  for (int i = 0; i < L; ++i) m_input[i] = in[i];
  const int n = m_heldCount;
  if (L + n > 2 * P) {
    int best = 0;
    double bestCorrelation = 0;
    for (int b = 0; b < L - P; ++b) {
      double correlation = 0;
      for (int j = 0; j < n; ++j) correlation += m_overlap[P + j] * m_input[b + j];
      // Offset 0 is always accepted, so best is valid even if no correlation is positive.
      if (b == 0 || correlation > bestCorrelation) best = b, bestCorrelation = correlation;
    }
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i) {
      // The weight starts at 1 on the held samples, so the block joins the last output smoothly,
      // and falls toward 0 as the input takes over.
      const double w = (1 + std::cos(pi * i / n)) / 2;
      m_overlap[i] = w * m_overlap[P + i] + (1 - w) * m_input[best + i];
    }
    std::memcpy(m_overlap + n, m_input + best + n, sizeof(double) * std::size_t(L - best - n));
    m_heldCount = L - P - best;
  } else {
    std::memmove(m_overlap, m_overlap + P, sizeof(double) * std::size_t(n));
    std::memcpy(m_overlap + n, m_input, sizeof(double) * std::size_t(L));
    m_heldCount = n + L - P;
  }
  assert(m_heldCount + P <= kOverlapCapacity);
  emitOutput(out);
}

void TimeScaler::processBlock(const std::int16_t* in, std::int16_t* out) {
  const int L = m_inputBlock, P = m_outputBlock;
  if (L > P) {
    compressBlock(in, out);
  } else if (m_heldCount == 0) {
    std::memcpy(out, in, std::size_t(P) * 2);
  } else {
    // Held samples go out first and as many new ones are held in turn, so after a catch-up the
    // sound continues at normal speed without a gap.
    const int n = m_heldCount;
    std::memmove(m_overlap, m_overlap + P, sizeof(double) * std::size_t(n));
    for (int i = 0; i < L; ++i) m_overlap[n + i] = in[i];
    emitOutput(out);
  }
}

bool TimeScaler::process(const std::int16_t* in, std::int32_t n, std::int16_t* out, std::int32_t* room, bool flush) {
  const int L = m_inputBlock, P = m_outputBlock;
  // The output size is known before anything is touched, so a false answer leaves the state as it
  // was and the caller can retry with the room reported. With L = 450, P = 360, 100 pending and
  // 1000 new samples, two blocks give 720 and 200 stay pending; a flush at 1.25 adds 160.
  const std::int64_t total = std::int64_t(m_pendingCount) + std::max(n, 0);
  const std::int64_t blocks = total / L;
  std::int64_t produced = blocks * P;
  const std::int64_t tail = flush ? std::int64_t((total - blocks * L) / m_factor) : 0;
  produced += tail;
  if (*room < produced) {
    *room = std::int32_t(produced);
    return false;
  }
  std::int32_t left = std::max(n, 0);
  // A factor lowered since the last call may leave more than a block pending.
  while (m_pendingCount > 0) {
    // The lower bound of 0 covers a pending count already above the block size.
    const int take = std::clamp(L - m_pendingCount, 0, left);
    std::memcpy(m_pending + m_pendingCount, in, std::size_t(take) * 2);
    m_pendingCount += take;
    in += take;
    left -= take;
    if (m_pendingCount < L) break;
    processBlock(m_pending, out);
    out += P;
    m_pendingCount -= L;
    std::memmove(m_pending, m_pending + L, std::size_t(m_pendingCount) * 2);
  }
  while (left >= L) {
    processBlock(in, out);
    in += L;
    left -= L;
    out += P;
  }
  if (left > 0) {
    std::memcpy(m_pending + m_pendingCount, in, std::size_t(left) * 2);
    m_pendingCount += left;
  }
  if (flush && m_pendingCount > 0) {
    // The rest is padded with silence to a full block and processed aside, since only the tail's
    // share of it may go to the caller.
    std::memset(m_pending + m_pendingCount, 0, std::size_t(L - m_pendingCount) * 2);
    std::int16_t block[kInputCapacity];
    processBlock(m_pending, block);
    std::memcpy(out, block, std::size_t(tail) * 2);
    m_pendingCount = 0;
  }
  *room = std::int32_t(produced);
  return true;
}
