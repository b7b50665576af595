// text/fields/rich_edit_image.cpp: the inline images of a classic text
// field: the image flow that lets text run beside the images of IMG tags
// (later images of a side stack below earlier ones from content version 9),
// the images placed below the last line, the positions of their display
// objects, the size taken from content a Loader finished, their removal
// with the text that anchors them, and the image under a point.
//
// Making or removing an image's display object runs script (class
// constructors, a Loader's and the display list's events). That script
// may change the field's text, so it never runs inside a relayout or an
// edit: the edits ask for it, and the last edit to end runs it
// (runImageWork). Image nodes are not kept alive by the field and are used
// only while they are still children of the field's node.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/script_atom.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/display/text_field_script.h"
#include "player/swf/script_player.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_internal.h"
#include "vm/core/script_object.h"

namespace {

// Loads made by one run of the image work: content whose images set the
// field's text again, with images of their own, ends there.
constexpr std::int32_t kMaxImageLoadsPerRun = 1024;

[[nodiscard]] std::int32_t clampToInt(std::int64_t value) {
  return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// The UTF-8 text of a node's instance name; nothing when it has none.
std::optional<std::string> nodeName(const SObject& node) {
  StringRep16* text = node.name().stringRep();
  if (text == nullptr) return std::nullopt;
  char* utf8 = text->toUTF8();
  std::optional<std::string> out;
  if (utf8 != nullptr) out = std::string(utf8);
  Vxgc::systemFreeIfSet(utf8);
  return out;
}

}  // namespace

SObject* RichEdit::imageNode(ImageTag& tag, bool holder) {
  SObject*& slot = holder ? tag.m_holder : tag.m_displayObject;
  SObject* wanted = slot;
  if (wanted == nullptr) return nullptr;
  if (m_displayObject != nullptr) {
    for (SObject* child = m_displayObject->firstChild(); child != nullptr; child = child->nextSibling())
      if (child == wanted) return child;
  }
  slot = nullptr;
  return nullptr;
}

void RichEdit::makeImageClipper(ImageTag& tag) {
  TextFieldScript* script = textFieldScriptOf(getScriptObject());
  SObject* image = imageNode(tag);
  if (script == nullptr || image == nullptr || m_displayObject == nullptr) return;
  if (SObject* old = imageNode(tag, true)) {
    tag.m_holder = nullptr;
    if (static_cast<SObject*>(image->extra().maskPartner) == old) image->setMask(nullptr);
    script->removeImageNode(old);
  }
  SRECT bounds = m_bounds;
  if (rectIsEmpty(bounds)) m_displayObject->getLocalBounds(false, bounds);
  const std::int32_t width = clampToInt(std::int64_t(bounds.xmax) - bounds.xmin);
  const std::int32_t height = clampToInt(std::int64_t(bounds.ymax) - bounds.ymin - 60);
  SObject* holder = script->createImagePlaceholder(width, height);
  if (holder == nullptr) return;
  tag.m_holder = holder;
  // Script run by making it may have dropped the image or the field.
  image = tag.m_dropped ? nullptr : imageNode(tag);
  if (image == nullptr || imageNode(tag, true) == nullptr) {
    if (imageNode(tag, true) != nullptr) m_droppedImageNodes.push_back(holder);
    tag.m_holder = nullptr;
    return;
  }
  if (holder != image) image->setMask(holder);
}

std::int32_t RichEdit::imageExtent(const ImageTag& tag) {
  return scaleToDevice(clampToInt((std::int64_t(tag.m_height) + 2 * std::int64_t(tag.m_vspace)) * 20), true);
}

void RichEdit::setImageMargin(const ImageTag& tag, std::int32_t line) {
  if (line < 0) return;
  const std::int32_t marginPx = tag.m_alignRight != 0 ? tag.m_rightMarginPx : tag.m_leftMarginPx;
  const std::int64_t twips = (std::int64_t(tag.m_width) + marginPx + 2 * std::int64_t(tag.m_hspace)) * 20;
  const auto value = std::uint16_t(std::clamp<std::int64_t>(twips, 0, 0xFFFF));
  // Both tables grow together, up to the line count at most.
  if (std::size_t(line) >= m_imageLeft.size()) {
    m_imageLeft.resize(std::size_t(line) + 1, 0);
    m_imageRight.resize(std::size_t(line) + 1, 0);
  }
  (tag.m_alignRight != 0 ? m_imageRight : m_imageLeft)[std::size_t(line)] = value;
}

bool RichEdit::hasImageMargins() const {
  const auto set = [](std::uint16_t v) { return v != 0; };
  return std::any_of(m_imageLeft.begin(), m_imageLeft.end(), set) ||
         std::any_of(m_imageRight.begin(), m_imageRight.end(), set);
}

void RichEdit::resetImageFlow() {
  m_imageLeft.assign(1, 0);
  m_imageRight.assign(1, 0);
  for (const auto& tag : m_imageTags) tag->m_flowState = 0;
}

void RichEdit::loadImage(ImageTag& tag) {
  if (tag.m_loadTried || tag.m_src.empty()) return;
  tag.m_loadPending = true;
}

void RichEdit::flowImageTag(std::int32_t length, std::int32_t i, bool atStart) {
  if (m_imageTags.empty() || i < 0 || i >= lineCount()) return;
  const std::int32_t v = getContentVersion();
  auto takeMargin = [&](ImageTag& tag) {
    if (tag.m_height == 0) return;
    const EParaFormat& para = lineParaFormat(*m_lines[std::size_t(i)]);
    if (tag.m_alignRight != 0)
      tag.m_rightMarginPx = para.m_rightMargin / 20;
    else
      tag.m_leftMarginPx = para.m_leftMargin / 20;
  };
  if (atStart) {
    ImageTag& tag = *m_imageTags.front();
    tag.m_flowState = 2;
    tag.m_y = 0;
    takeMargin(tag);
    if (imageNode(tag) == nullptr) loadImage(tag);
    if (tag.m_height != 0) setImageMargin(tag, i);
    return;
  }
  getLineMetrics(i);
  m_imageFlowPos = clampToInt(std::int64_t(m_imageFlowPos) + length);
  m_imageFlowY = clampToInt(std::int64_t(m_imageFlowY) + m_lines[std::size_t(i)]->m_height);
  for (const auto& shared : m_imageTags) {
    ImageTag& tag = *shared;
    if (tag.m_position <= m_imageFlowPos && std::int64_t(tag.m_position) > std::int64_t(m_imageFlowPos) - length) {
      tag.m_flowState = 2;
      tag.m_y = m_imageFlowY;
      if (v > 8) {
        for (const auto& other : m_imageTags) {
          if (other == shared || other->m_alignRight != tag.m_alignRight) continue;
          if (other->m_flowState != 1 && other->m_flowState != 2) continue;
          tag.m_y = std::max(tag.m_y, clampToInt(std::int64_t(other->m_y) + imageExtent(*other)));
          tag.m_flowState = 1;
        }
      }
      takeMargin(tag);
      if (imageNode(tag) == nullptr) loadImage(tag);
    }
    if (v > 8 && tag.m_flowState == 1 && tag.m_y <= m_imageFlowY) tag.m_flowState = 2;
    if (tag.m_flowState != 2) continue;
    if (tag.m_height != 0 && std::int64_t(tag.m_y) + imageExtent(tag) > m_imageFlowY)
      setImageMargin(tag, i + 1);
    else
      tag.m_flowState = 0;
  }
}

void RichEdit::placeImageTags() {
  if (m_imageTags.empty() || m_lines.empty()) return;
  const std::int32_t v = getContentVersion();
  std::int32_t last = lineCount() - 1;
  if (m_lines[std::size_t(last)]->m_length == 0 && last > 0) --last;
  const std::int32_t lastLength = m_lines[std::size_t(last)]->m_length;
  sumLines(lineCount());
  const std::int32_t totalHeight = m_sumHeight;
  const std::int64_t lastStart = std::int64_t(m_sumChars) - lastLength;
  for (const auto& shared : m_imageTags) {
    ImageTag& tag = *shared;
    if (tag.m_position < lastStart) continue;  // anchored before the last line
    tag.m_y = totalHeight;
    if (v > 8) {
      for (const auto& other : m_imageTags) {
        if (other == shared || other->m_alignRight != tag.m_alignRight || other->m_flowState != 2) continue;
        const std::int32_t below = scaleToDevice(
            clampToInt(std::int64_t(other->m_vspace) * 40 + std::int64_t(other->m_height) * 20), true);
        tag.m_y = std::max(tag.m_y, clampToInt(std::int64_t(other->m_y) + below));
      }
      // A later image of the same side stacks below this one.
      tag.m_flowState = 2;
    }
    if (imageNode(tag) == nullptr) loadImage(tag);
    placeImageY(tag);
  }
}

void RichEdit::placeImageX(const ImageTag& tag) {
  SObject* node = tag.m_displayObject;
  if (node == nullptr || m_player == nullptr) return;
  const std::int32_t v = getContentVersion();
  SRECT bounds = m_bounds;
  if (rectIsEmpty(bounds) && m_displayObject != nullptr) m_displayObject->getLocalBounds(false, bounds);
  const std::int64_t width = std::int64_t(bounds.xmax) - bounds.xmin;
  std::int64_t x;
  if (tag.m_alignRight != 0) {
    x = v <= 8 ? width / 20 - tag.m_hspace - tag.m_width - tag.m_rightMarginPx - 4
               : width / 20 + bounds.xmin / 20 - tag.m_rightMarginPx - tag.m_width - tag.m_hspace;
  } else {
    x = v <= 8 ? std::int64_t(tag.m_leftMarginPx) + tag.m_hspace
               : std::int64_t(tag.m_hspace) + tag.m_leftMarginPx + 2 + bounds.xmin / 20;
  }
  playerSetProperty(*m_player, node, 0, double(x));
}

void RichEdit::placeImageY(const ImageTag& tag, std::optional<std::int32_t> scrollTop) {
  SObject* node = tag.m_displayObject;
  if (node == nullptr || m_player == nullptr) return;
  const std::int32_t v = getContentVersion();
  const std::int32_t unit = scaleToDevice(2000, true);
  const double f = unit != 0 ? 100.0 / unit : 1.0;
  const std::int32_t top = scrollTop ? *scrollTop : getScrollTop();
  const double st = std::trunc(top * f);
  double y = tag.m_vspace + tag.m_y * f - st;
  if (v >= 9) {
    y += 2;
    if (m_bounds.ymin != 0) y += m_bounds.ymin / 20 - 2;
  }
  playerSetProperty(*m_player, node, 1, y);
}

void RichEdit::placeAllImages() {
  if (m_imageTags.empty()) return;
  const std::int32_t top = getScrollTop();
  for (const auto& tag : m_imageTags) {
    if (imageNode(*tag) == nullptr) continue;
    placeImageX(*tag);
    placeImageY(*tag, top);
  }
}

void RichEdit::removeImageTags(std::int32_t first, std::int32_t last) {
  if (m_imageTags.empty() || last <= first) return;
  const std::int32_t removed = last - first;
  std::vector<std::shared_ptr<ImageTag>> kept;
  kept.reserve(m_imageTags.size());
  for (auto& tag : m_imageTags) {
    if (tag->m_position >= first && tag->m_position < last) {
      tag->m_dropped = true;
      if (SObject* node = imageNode(*tag)) m_droppedImageNodes.push_back(node);
      if (SObject* holder = imageNode(*tag, true)) m_droppedImageNodes.push_back(holder);
      continue;
    }
    if (tag->m_position >= last) tag->m_position -= removed;
    kept.push_back(std::move(tag));
  }
  m_imageTags = std::move(kept);
}

void RichEdit::makeImage(const std::shared_ptr<ImageTag>& shared) {
  ImageTag& tag = *shared;
  tag.m_loadPending = false;
  tag.m_loadTried = true;
  if (tag.m_src.empty() || m_displayObject == nullptr) return;
  // Content of the older script model places symbols and loads clips
  // through its timeline; only a field with a script object makes images.
  auto* scriptObject = dynamic_cast<zemplar::ScriptObject*>(getScriptObject());
  TextFieldScript* script = textFieldScriptOf(getScriptObject());
  if (scriptObject == nullptr || script == nullptr || m_movie == nullptr || !m_movie->m_isActionScript3) return;
  if (m_movie->m_securityContext != nullptr) {
    const int sandbox = m_movie->m_securityContext->sandboxType();
    if (sandbox == ScriptSecurityContext::kApplication || sandbox == ScriptSecurityContext::kRuntime)
      tag.m_loadFromURL = true;
  }
  const std::string src = tag.m_src;
  const std::optional<std::string> id = tag.m_id;
  const char* name = id ? id->c_str() : nullptr;
  zemplar::DudCore* core = scriptObject->core();
  SObject* made = nullptr;
  auto loadURL = [&] {
    static_cast<void>(zemplar::tryScript(
        core, [&] { made = script->loadImage(src.c_str(), name, tag.m_checkPolicyFile); }, [](auto*) {}));
  };
  if (tag.m_loadFromURL) {
    loadURL();
  } else if (!zemplar::tryScript(
                 core, [&] { made = script->createImageFromClass(src.c_str(), name); }, [](auto*) {})) {
    // A class that cannot be made: the name may be a URL after all.
    tag.m_loadFromURL = true;
    if (!tag.m_dropped && m_displayObject != nullptr) loadURL();
  }
  if (made == nullptr) return;
  if (tag.m_dropped || m_displayObject == nullptr) {
    // The script that made it dropped the image (or the field).
    m_droppedImageNodes.push_back(made);
    return;
  }
  tag.m_displayObject = made;
  if (imageNode(tag) == nullptr) return;
  if (!tag.m_id) tag.m_id = nodeName(*made);
  if (tag.m_loadFromURL) {
    if (tag.m_width != 0 && tag.m_height != 0) {
      placeImageX(tag);
      placeImageY(tag);
    }
    return;
  }
  if (m_player == nullptr) return;
  if (tag.m_width == 0 || tag.m_height == 0) {
    tag.m_width = vmpi::armConvert<std::int32_t>(playerGetProperty(*m_player, made, 8));
    tag.m_height = vmpi::armConvert<std::int32_t>(playerGetProperty(*m_player, made, 9));
  } else {
    playerSetProperty(*m_player, made, 8, tag.m_width);
    playerSetProperty(*m_player, made, 9, tag.m_height);
  }
  placeImageX(tag);
  placeImageY(tag);
  makeImageClipper(tag);
}

void RichEdit::runImageWork() {
  if (m_runningImageWork || m_imageWorkHolds > 0) return;
  m_runningImageWork = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{m_runningImageWork};
  // The field is found again after each piece of script: it may have taken
  // the field off the stage or set its text.
  for (std::int32_t loads = 0;;) {
    if (!m_droppedImageNodes.empty()) {
      SObject* node = m_droppedImageNodes.back();
      m_droppedImageNodes.pop_back();
      TextFieldScript* script = textFieldScriptOf(getScriptObject());
      if (script == nullptr || m_displayObject == nullptr) continue;
      bool child = false;
      for (SObject* c = m_displayObject->firstChild(); c != nullptr && !child; c = c->nextSibling()) child = c == node;
      if (child) script->removeImageNode(node);
      continue;
    }
    std::shared_ptr<ImageTag> next;
    for (const auto& tag : m_imageTags) {
      if (tag->m_loadPending) {
        next = tag;
        break;
      }
    }
    if (next == nullptr) break;
    if (++loads > kMaxImageLoadsPerRun) {
      for (const auto& tag : m_imageTags) tag->m_loadPending = false;
      continue;
    }
    makeImage(next);
  }
}

bool RichEdit::onImageLoaded(SObject* object, std::string_view name, std::int32_t width, std::int32_t height) {
  if (object == nullptr) return false;
  // The image shown by that node takes it; only an image without a node of
  // its own is found by name, since ids need not be unique.
  std::shared_ptr<ImageTag> shared;
  for (const auto& tag : m_imageTags) {
    if (tag->m_loadFromURL && tag->m_displayObject == object) {
      shared = tag;
      break;
    }
  }
  for (const auto& tag : m_imageTags) {
    if (shared != nullptr) break;
    if (tag->m_loadFromURL && tag->m_id && *tag->m_id == name && imageNode(*tag) == nullptr) shared = tag;
  }
  if (shared == nullptr) return false;
  const ImageWorkScope imageWork(*this);
  ImageTag& tag = *shared;
  tag.m_displayObject = object;
  tag.m_loaded = true;
  if (imageNode(tag) == nullptr) return false;
  if (tag.m_width != 0 && tag.m_height != 0) {
    // Content of no size keeps its scale: there is nothing to scale.
    if (m_player != nullptr && width > 0 && height > 0) {
      playerSetProperty(*m_player, object, 2, double(std::int64_t(100) * tag.m_width / width));
      playerSetProperty(*m_player, object, 3, double(std::int64_t(100) * tag.m_height / height));
    }
    makeImageClipper(tag);
    return true;
  }
  tag.m_width = width;
  tag.m_height = height;
  m_autoSizeValid = false;
  applyAutoSize();
  resetImageFlow();
  invalidateLayout();
  relayout(0, 0);
  (void)getMaxScrollV();
  if (TextFieldScript* script = textFieldScriptOf(getScriptObject())) script->dispatchChangeEvent();
  // A "change" listener may have dropped the image or the field's object.
  if (m_displayObject == nullptr) return true;
  placeAllImages();
  placeImageTags();
  invalidateObject();
  if (m_autoSize != 0) m_relayoutPending = true;
  if (!tag.m_dropped) makeImageClipper(tag);
  return true;
}

ImageTag* RichEdit::getImageTagAtPoint(std::int32_t x, std::int32_t y, bool deviceCoordinates) {
  if (m_imageTags.empty()) return nullptr;
  if (deviceCoordinates && embedsFonts()) {
    if (!m_inverseValid) return nullptr;
    SPOINT p{x, y};
    SPOINT mapped;
    matrixTransformPoint(m_deviceToTwips, p, mapped);
    x = mapped.x;
    y = mapped.y;
  }
  const std::int32_t top = getScrollTop();
  for (const auto& shared : m_imageTags) {
    const ImageTag& tag = *shared;
    const std::int64_t width =
        scaleToDevice(clampToInt((std::int64_t(tag.m_width) + 2 * std::int64_t(tag.m_hspace)) * 20), false);
    const std::int64_t height = imageExtent(tag);
    const std::int64_t left = tag.m_alignRight != 0 ? m_textRect.xmax - width : m_textRect.xmin;
    const std::int64_t boxTop = std::int64_t(tag.m_y) + m_textRect.ymin - top;
    if (x > left && x < left + width && y > boxTop && y < boxTop + height) return shared.get();
  }
  return nullptr;
}
