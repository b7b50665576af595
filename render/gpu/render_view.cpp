// render/gpu/render_view.cpp: the render log's formatting.
#include "render/gpu/render_view.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

// Formats into a stack buffer and, only when the line does not fit, formats again into a heap
// buffer of the exact size. The second pass needs its own va_list because the first consumes args.
void renderLog(RenderPlayer* player, const char* format, ...) {
  if (player == nullptr || !player->logsRenderMessages()) return;
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // vsnprintf's length excludes the terminator, so 255 characters still fit here and 256 do not.
  if (std::size_t(length) < sizeof small) {
    va_end(again);
    player->logRenderMessage(small);
    return;
  }
  std::vector<char> large(std::size_t(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  player->logRenderMessage(large.data());
}
