// api/system/capabilities_class.h: zemplar::CapabilitiesClass, the class
// object of sprax.system.Capabilities. Every getter reads the property of
// the same name of the older script model's System.capabilities object of
// the caller's global object, under the caller's security context, and
// converts it; nothing is cached, so both script models always agree. A
// missing value or one of another kind reads 0, false or null. Also the
// default user agent of URL requests, which names the first language.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

class SpraxString;

namespace zemplar {

class ArrayObject;

class CapabilitiesClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 106;

  explicit CapabilitiesClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  Atom construct(std::int32_t argc, Atom* argv) override;

  // The readers. Error 2000 without running code.
  // Integers and doubles; anything else 0.
  double getNumberCapability(const char* name);
  // Booleans; anything else false.
  bool getBooleanCapability(const char* name);
  // Strings; anything else null.
  String* getStringCapability(const char* name);
  // An older-model array's string elements, densely, in order; null for any
  // other value. Reads as the toplevel's own code (no caller needed).
  ArrayObject* getStringArrayCapability(const char* name);
  // Element 0 of languages; null when the list is empty or absent.
  static String* firstLanguage(PlayerToplevel* toplevel);
  // The format with the first language (UTF-8; none gives the empty text).
  static void formatUserAgent(PlayerToplevel* toplevel, SpraxString& out);

  // ---- natives ----
  bool get_isEmbeddedInVandrel() { return getBooleanCapability("isEmbeddedInVandrel"); }
  bool get_hasEmbeddedVideo() { return getBooleanCapability("hasEmbeddedVideo"); }
  bool get_hasAudio() { return getBooleanCapability("hasAudio"); }
  bool get_avHardwareDisable() { return getBooleanCapability("avHardwareDisable"); }
  bool get_hasAccessibility() { return getBooleanCapability("hasAccessibility"); }
  bool get_hasAudioEncoder() { return getBooleanCapability("hasAudioEncoder"); }
  bool get_hasMP3() { return getBooleanCapability("hasMP3"); }
  bool get_hasPrinting() { return getBooleanCapability("hasPrinting"); }
  bool get_hasScreenBroadcast() { return getBooleanCapability("hasScreenBroadcast"); }
  bool get_hasScreenPlayback() { return getBooleanCapability("hasScreenPlayback"); }
  bool get_hasStreamingAudio() { return getBooleanCapability("hasStreamingAudio"); }
  bool get_hasStreamingVideo() { return getBooleanCapability("hasStreamingVideo"); }
  bool get_hasVideoEncoder() { return getBooleanCapability("hasVideoEncoder"); }
  bool get_isDebugger() { return getBooleanCapability("isDebugger"); }
  bool get_localFileReadDisable() { return getBooleanCapability("localFileReadDisable"); }
  String* get_language() { return getStringCapability("language"); }
  ArrayObject* get_languages() { return getStringArrayCapability("languages"); }
  String* get_manufacturer() { return getStringCapability("manufacturer"); }
  String* get_os() { return getStringCapability("os"); }
  String* get_cpuArchitecture() { return getStringCapability("cpuArchitecture"); }
  String* get_playerType() { return getStringCapability("playerType"); }
  String* get_serverString() { return getStringCapability("serverString"); }
  String* get_version() { return getStringCapability("version"); }
  String* get_screenColor() { return getStringCapability("screenColor"); }
  double get_pixelAspectRatio() { return getNumberCapability("pixelAspectRatio"); }
  double get_screenDPI() { return getNumberCapability("screenDPI"); }
  double get_screenResolutionX() { return getNumberCapability("screenResolutionX"); }
  double get_screenResolutionY() { return getNumberCapability("screenResolutionY"); }
  // Asked of the player, not read from the object.
  String* get_touchscreenType();
  bool get_hasIME() { return getBooleanCapability("hasIME"); }
  bool get_hasTLS() { return getBooleanCapability("hasTLS"); }
  String* get_maxLevelIDC() { return getStringCapability("maxLevelIDC"); }
  bool get_supports32BitProcesses() { return getBooleanCapability("supports32BitProcesses"); }
  bool get_supports64BitProcesses() { return getBooleanCapability("supports64BitProcesses"); }
  std::uint32_t get__internal();
};

}  // namespace zemplar
