// player/core/core_player_capabilities.cpp: the quality names, the
// capabilities record and its query string, and the small natives of the
// older model's system objects (capabilities, connection, memory).
#include "gc/vmpi_memory.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_capabilities.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/toplevel.h"

namespace {

// Blanks become "%20" and commas "%2C": the version text sits in a query.
void appendQueryEscaped(SpraxString& out, const char* text, bool escapeCommas) {
  // Null text appends nothing. With escapeCommas set, "IOS 1,2" comes out as "IOS%201%2C2";
  // without it the comma stays and only the blank is replaced.
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == ' ')
      out.append("%20");
    else if (*p == ',' && escapeCommas)
      out.append("%2C");
    else
      out.appendChar(*p);
  }
}

}  // namespace

// Level 2 covers two names, told apart by m_bestQuality. Any level outside 0 to 2 gives null, so a
// caller must test the result before using it as text.
const char* CorePlayer::getQualityName() const {
  switch (m_quality) {
    case 0: return "LOW";
    case 1: return "MEDIUM";
    case 2: return m_bestQuality ? "BEST" : "HIGH";
    default: return nullptr;
  }
}

std::string CorePlayer::platformVersionText() const { return std::string("IOS ") + kProductVersion; }

// Assigning a fresh record first means no value from an earlier use of out survives. Members not
// set here keep the record's defaults until setCapabilityMembers copies three more from the
// globals.
void CorePlayer::fillCapabilities(PlayerCapabilities& out) {
  out = PlayerCapabilities();
  out.version = platformVersionText();
  out.isDebugger = m_globals != nullptr && m_globals->m_debugger;
  out.hasTLS = hasTLS();
}

// The result stays in m_serverString, where setCapabilityMembers reads it, so this has to run
// before that method.
void CorePlayer::buildCapabilityString() {
  SpraxString version;
  // The temporary string lives until the end of this statement, so its c_str() pointer is valid
  // only for the call.
  appendQueryEscaped(version, platformVersionText().c_str(), true);
  SpraxString platform, platformText;
  platformServerString(platform, m_rootSwfVersion);
  appendQueryEscaped(platformText, platform.c_str(), false);
  const CoreGlobals* globals = m_globals;
  // Values are matched to the keys by position alone: a new key needs its value at the same place
  // in the argument list. V takes two texts, the escaped version directly followed by the platform
  // text. Without globals the flags read from them are 0 and DP is 72.
  m_serverString.format(
      "A=%b&SA=%b&SV=%b&EV=%b&MP3=%b&AE=%b&VE=%b&ACC=%b&PR=%b&SP=%b&SB=%b&DEB=%b&V=%s%s&PT=%s&AVD=%b&LFD=%b&WD=%b"
      "&TLS=%b&ML=%s&DP=%d",
      1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, globals != nullptr && globals->m_debugger ? 1 : 0,
      version.c_str() != nullptr ? version.c_str() : "", platformText.c_str() != nullptr ? platformText.c_str() : "",
      "Desktop",
      globals != nullptr && globals->m_avHardwareDisabled ? 1 : 0,
      globals != nullptr && globals->isLocalFileReadDisabled(nullptr) ? 1 : 0, 1, hasTLS() ? 1 : 0, "5.1",
      globals != nullptr ? globals->m_screenDPI : 72);
}

// Changes the caller's record too: the three values held by the globals are refreshed in it before
// anything is written to the target. Without globals the record's own values are used.
void CorePlayer::setCapabilityMembers(PlayerCapabilities& capabilities, ScriptObjectBase* target) {
  if (target == nullptr) return;
  if (m_globals != nullptr) {
    capabilities.avHardwareDisable = m_globals->m_avHardwareDisabled;
    capabilities.localFileReadDisable = m_globals->m_localFileReadDisabled;
    capabilities.screenDPI = static_cast<std::uint32_t>(m_globals->m_screenDPI);
  }
  auto setString = [&](const char* name, const char* text) {
    ScriptAtom value;
    newStringAtom(value, text != nullptr ? text : "");
    target->setMember(names().constant(name), value, 0);
  };
  auto setBoolean = [&](const char* name, bool flag) { target->setMember(names().constant(name), ScriptAtom(flag), 0); };
  // Writing this member also marks the object as filled, since capabilitiesNative looks for it
  // before doing any work.
  setString("serverString", m_serverString.c_str());
  setString("version", capabilities.version.c_str());
  setBoolean("hasAudio", capabilities.hasAudio);
  setBoolean("hasStreamingAudio", capabilities.hasStreamingAudio);
  setBoolean("hasStreamingVideo", capabilities.hasStreamingVideo);
  setBoolean("hasEmbeddedVideo", capabilities.hasEmbeddedVideo);
  setBoolean("hasMP3", capabilities.hasMP3);
  setBoolean("hasAudioEncoder", capabilities.hasAudioEncoder);
  setBoolean("hasVideoEncoder", capabilities.hasVideoEncoder);
  setBoolean("hasAccessibility", capabilities.hasAccessibility);
  setBoolean("hasPrinting", capabilities.hasPrinting);
  setBoolean("hasScreenPlayback", capabilities.hasScreenPlayback);
  setBoolean("hasScreenBroadcast", capabilities.hasScreenBroadcast);
  setBoolean("isDebugger", capabilities.isDebugger);
  setString("playerType", capabilities.playerType.c_str());
  setBoolean("avHardwareDisable", capabilities.avHardwareDisable);
  setBoolean("localFileReadDisable", capabilities.localFileReadDisable);
  setBoolean("windowlessDisable", capabilities.windowlessDisable);
  setBoolean("hasTLS", capabilities.hasTLS);
  setString("maxLevelIDC", capabilities.maxLevelIDC.c_str());
  setBoolean("isEmbeddedInVandrel", capabilities.isEmbeddedInVandrel);
  ScriptAtom dpi;
  dpi.setDouble(double(capabilities.screenDPI), *this);
  target->setMember(names().constant("screenDPI"), dpi, 0);
}

// The older model's natives run with a CorePlayer as their player.
void CorePlayer::capabilitiesNative(NativeCallInfo& call) {
  auto& player = static_cast<CorePlayer&>(*call.player);
  // Method 1 only answers a number, 8 when there are no globals, and needs no object.
  if (call.methodIndex == 1) {
    const std::uint32_t value = player.m_globals != nullptr ? player.m_globals->m_capabilitiesMethodValue : 8;
    call.result.setDouble(double(value), player);
    return;
  }
  if (call.methodIndex != 0 || call.thisObject == nullptr) return;
  ScriptObjectBase* object = call.thisObject;
  // The object's capability data is its "serverString": once it is there
  // the record has been copied in.
  if (object->findSlot(player.names().constant("serverString"), true) != nullptr) return;
  // Reached only while the object lacks its marker member, so a later change of, say, the screen
  // DPI is not copied into an object already filled.
  PlayerCapabilities capabilities;
  player.fillCapabilities(capabilities);
  player.buildCapabilityString();
  player.setCapabilityMembers(capabilities, object);
  player.addScreenCapabilities(object, player.m_rootSwfVersion);
}

void CorePlayer::initConnectionObject(NativeCallInfo& call) {
  ScriptObjectBase* object = call.thisObject;
  if (object == nullptr) return;
  PlayerScriptCore& player = *call.player;
  object->setMember(player.names().constant("isConnected"), ScriptAtom(false), 7);
  ScriptAtom type;
  player.newStringAtom(type, "application/x-xqp");
  object->setMember(player.names().constant("contentType"), type, 15);
  // This 15 is a native kind and has nothing to do with the attribute value 15 passed just above.
  object->m_nativeKind = 15;
}

void CorePlayer::totalMemoryNative(NativeCallInfo& call) {
  // A result that is already set is left as it is.
  if (!call.result.isUndefined()) return;
  // Both factors are widened before multiplying, so the product cannot wrap in 32 bits: 300000
  // pages of 16384 bytes make 4915200000, above the 32-bit limit of 4294967295.
  const double bytes = double(vmpiGetPrivateResidentPageCount()) * double(vmpiGetVMPageSize());
  call.result.setDouble(bytes, *call.player);
}

void CorePlayer::addNativeMember(ScriptObjectBase* object, std::uint32_t attributes, const char* name,
                                 ScriptNativeHandler function, std::int32_t nativeData) {
  if (object == nullptr) return;
  ScriptObjectBase* native = newScriptObject(nullptr);
  if (native == nullptr) return;
  native->setNativeFunction(function, nativeData);
  ScriptAtom value;
  value.setObject(native);
  object->setMember(names().constant(name), value, attributes);
}

// ---- supported gestures ----

namespace {

// Dereferences toplevel unchecked; both callers test it for null first.
zemplar::ObjectVectorObject* newStringVector(zemplar::Toplevel* toplevel) {
  auto* vectorClass = static_cast<zemplar::VectorClass*>(toplevel->coreClass(zemplar::Toplevel::CoreClass::Vector));
  return vectorClass->newVector(toplevel->coreClass(zemplar::Toplevel::CoreClass::String), 0);
}

// The two lists must be different objects: length() is read again on each round, so pushing a
// list's items onto itself would keep moving the end away.
void appendItems(zemplar::ObjectVectorObject* to, zemplar::ObjectVectorObject* from) {
  for (std::uint32_t i = 0; i < from->length(); ++i) {
    const zemplar::Atom item = from->getUintProperty(i);
    static_cast<void>(to->push(&item, 1));
  }
}

}  // namespace

// Hands out the address so that callers can set or clear single bits in place; null when there are
// no globals.
std::uint32_t* CorePlayer::inputCapabilityWord() {
  return m_globals != nullptr ? &m_globals->m_inputCapabilities : nullptr;
}

zemplar::ObjectVectorObject* CorePlayer::getSupportedGestures(zemplar::Toplevel* toplevel) {
  const std::uint32_t capabilities = getInputCapabilities();
  if (m_supportedGestures == nullptr) {
    // The input bit matters only while no list exists. Once there is one, its length decides the
    // answer.
    if ((capabilities & kGestureInput) == 0) return nullptr;
    fillGestureList(toplevel);
    if (m_supportedGestures == nullptr) return nullptr;
  }
  if (m_supportedGestures->length() == 0 || toplevel == nullptr) return nullptr;
  // A script may change what it receives; the player's list stays.
  zemplar::ObjectVectorObject* copy = newStringVector(toplevel);
  appendItems(copy, m_supportedGestures);
  return copy;
}

void CorePlayer::setSupportedGestures(zemplar::Toplevel* toplevel, zemplar::ObjectVectorObject* names) {
  if (names == nullptr || names->length() == 0) {
    // The list is emptied, not dropped. As it still exists, getSupportedGestures finds length 0
    // and returns null instead of filling it again.
    if (m_supportedGestures != nullptr) m_supportedGestures->set_length(0);
    if (std::uint32_t* word = inputCapabilityWord()) *word &= ~kGestureInput;
    return;
  }
  // Without this case the next branch would empty the caller's list before copying from it.
  if (names == m_supportedGestures) {
    // The list's own items: nothing to copy.
  } else if (m_supportedGestures != nullptr) {
    m_supportedGestures->set_length(0);
    appendItems(m_supportedGestures, names);
  } else {
    // Leaves before the input bit is touched, so the bit is not set for a list that could not be
    // made.
    if (toplevel == nullptr) return;
    m_supportedGestures = newStringVector(toplevel);
    // The player takes its own reference once, when it makes the list; later calls refill the same
    // object and take no further one.
    m_supportedGestures->incrementRef();
    appendItems(m_supportedGestures, names);
  }
  // Also reached when the player's own list was passed in, so the bit is set again even though no
  // items were copied.
  if (std::uint32_t* word = inputCapabilityWord()) *word |= kGestureInput;
}
