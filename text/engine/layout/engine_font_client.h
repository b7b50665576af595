// text/engine/layout/engine_font_client.h: the font engine as the SWF
// player's outline fonts (DefineFont4) see it: font files become memory
// sources and opened fonts, instances are CFF scalers with hinting, and
// glyph outlines come back as move, line and quadratic commands. Every call
// holds the engine guard (taken after the glyph renderer's lock when the
// caller holds that). One client serves a player; it keeps no font state.
#pragma once

#include "player/swf/outline_font.h"

class TextEngineHome;

namespace vqt {

class EngineFontClient final : public FontEngineClient {
 public:
  explicit EngineFontClient(TextEngineHome& home);
  ~EngineFontClient() override;
  EngineFontClient(const EngineFontClient&) = delete;
  EngineFontClient& operator=(const EngineFontClient&) = delete;

  void* openFile(const std::uint8_t* data, std::int32_t length) override;
  void disposeFile(void* file) override;
  void* createFont(void* file) override;
  void setFontClientData(void* font, SCharacter* character) override;
  void releaseFont(void* font) override;
  void* createInstance(void* font, std::int32_t first, std::int32_t second, std::int32_t& error) override;
  std::int32_t instanceGlyphCount(void* instance) override;
  std::int32_t setInstanceMode(void* instance, std::int32_t mode) override;
  void releaseInstance(void* instance) override;
  std::int32_t glyphForCode(void* font, std::uint32_t code, std::uint16_t& glyph) override;
  std::int32_t instanceOutline(void* instance, std::uint16_t glyph, const std::int32_t matrix[6],
                               std::vector<OutlineCommand>& out) override;
  void* allocate(std::size_t bytes) override;
  void deallocate(void* block) override;
  void enterGuard() override;
  void leaveGuard() override;

 private:
  TextEngineHome& m_home;
  struct Scratch;
  Scratch* m_scratch;  // the path buffer reused between outlines
};

}  // namespace vqt
