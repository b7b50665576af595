// player/core/ime_handler.h: IMEHandler, the platform's input-method
// interface of the player's window as the script natives see it. The host
// implements it; the player only holds a pointer (CorePlayer::m_imeHandler,
// null when the platform offers none). Player thread only.
#pragma once

class IMEHandler {
 public:
  virtual ~IMEHandler() = default;
  [[nodiscard]] virtual bool getEnabled() = 0;
  // Each setter answers whether the platform took the change.
  virtual bool setEnabled(bool enabled) = 0;
  // The conversion mode's name ("ALPHANUMERIC_HALF", ...); never null.
  [[nodiscard]] virtual const char* getConversionMode() = 0;
  virtual bool setConversionMode(const char* mode) = 0;
  virtual bool setCompositionString(const char* text) = 0;
  virtual bool doConversion() = 0;
};
