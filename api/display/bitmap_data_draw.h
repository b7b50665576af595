// api/display/bitmap_data_draw.h: whether code may draw a display subtree
// into a bitmap (BitmapData.draw): every object's content must belong to
// the calling code's security context or one it may access. The draw
// itself is BitmapDataObject::draw (bitmap_data_draw.cpp).
#pragma once

#include <cstdint>
#include <string>

class ScriptSecurityContext;
class SObject;

namespace zemplar {

// The refusal code of content whose origin is unknown, and of refusals
// without a message of their own: the player's URL access code whose
// SecurityError names the caller and the content.
inline constexpr std::int32_t kDrawAccessRefused = 4;

// Who was refused what: the code, the calling context and the URL of the
// refused content ("unknown URL" when it has none).
struct DrawAccessRefusal {
  std::int32_t kind = 0;
  ScriptSecurityContext* context = nullptr;
  std::string url;
};

// The number of objects checked (the node and every descendant), or -1 at
// the first refused one with the refusal filled in: the caller must have
// content access (ScriptSecurityContext::contentAccessCode) to each
// object's owner, a movie a Loader brought in that records no context
// is refused ("unknown URL" without a URL), and so is a movie whose
// completed load ended at another origin than asked for (its final URL),
// also once its Loader and stream are gone. Objects whose owner is unknown
// otherwise are not checked. Never throws.
std::int32_t checkDrawAccess(ScriptSecurityContext* caller, SObject& node, DrawAccessRefusal& refusal);

}  // namespace zemplar
