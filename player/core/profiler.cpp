// player/core/profiler.cpp: the profile recorder's configuration, its byte
// helpers, the record header and the profile file.
#include "player/core/profiler.h"

#include <cstdio>
#include <string>

#include "gc/system_alloc.h"
#include "platform/host/clock.h"
#include "platform/host/critical_section.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/hash_table.h"
#include "player/core/number_format.h"
#include "player/core/numeric_utils.h"

Profiler::Profiler(const CoreGlobals* globals) : globClass(globals) {
  if (globals != nullptr && globals->m_profilingEnabled) {
    mProfilingDataWanted = true;
    mProfilerDeliveryMode = kDeliverFile;
    mFrameProfilingOn = globals->m_profileFrame;
    mRendererProfilingOn = globals->m_profileRenderer;
    mFileOnlyProfileASSections = globals->m_profileScriptSections;
    mHeapProfilingZemplarOn = globals->m_profileHeap;
    // Script sections wait for the script's switch.
    if (mFileOnlyProfileASSections) mProfileSwitch = false;
  }
  prLock = new PlatformCriticalSection();
}

Profiler::~Profiler() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  // The section's destructor destroys its mutex only when no thread holds it.
  delete prLock;
  prLock = nullptr;
  Vxgc::systemFreeIfSet(mProfilerCurrentMovie);
}

void Profiler::setPlayer(CorePlayer* player) {
  mPlayer = player;
  stringTable = std::make_unique<VarHashTable>(16);
}

bool Profiler::setProfileSwitch(bool on) {
  const bool onDemand = (mProfilerDeliveryMode == kDeliverFile && mFileOnlyProfileASSections) ||
                        (mProfilerDeliveryMode == kDeliverDebugger && mSocketOnlyProfileASSections);
  if (!onDemand) return false;
  if (mProfileSwitch == on) return true;
  // The virtual machine's own profiler, whose on/off byte would follow the
  // switch, is not made in this player: the recorder's switch is all there is.
  mProfileSwitch = on;
  return true;
}

std::int32_t Profiler::byteCount(std::uint32_t value) {
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value > 0xFFFFFF) return 4;
  return 3;
}

void Profiler::writeBytes(std::uint32_t value, std::int32_t n) {
  for (std::int32_t i = 0; i < n && i < 4; ++i) pr.writeByte(std::uint8_t(value >> (8 * i)));
}

void Profiler::buildHeader(std::uint32_t length, std::uint8_t out[kHeaderSize]) {
  for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(length >> (8 * i));
  out[4] = kRecordType;
  out[5] = out[6] = out[7] = 0;
}

void Profiler::openFile() {
  if (m_file != nullptr || !mProfilingDataWanted) return;
  char* number = numberToString(roundHalfUp(getCurrentTimeMillis()));
  std::string name = std::string("spraxprof_") + (number != nullptr ? number : "0") + ".dat";
  Vxgc::systemFreeIfSet(number);
  std::string directory;
  if (!CoreGlobals::getLogDirectory(directory)) return;
  const std::string path = directory + "/" + name;
  std::remove(path.c_str());
  m_file = std::fopen(path.c_str(), "wb");
}

void Profiler::writeRecord(const std::uint8_t* data, std::uint32_t length) {
  std::uint8_t header[kHeaderSize];
  buildHeader(length, header);
  // The debugger delivery (mode 1) has no connection in this player.
  if (mProfilerDeliveryMode != kDeliverFile) return;
  openFile();
  if (m_file == nullptr) return;
  std::fwrite(header, 1, kHeaderSize, m_file);
  if (length > 0 && data != nullptr) std::fwrite(data, 1, length, m_file);
  std::fflush(m_file);
}
