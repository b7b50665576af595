// api/media/video_object.cpp: Video's construction with its node and video
// character, its flags, sizes and clear, and the compiled constructor.
#include "api/media/video_object.h"

#include <algorithm>
#include <cstring>

#include "api/display/display_nodes.h"
#include "api/net/streaming/net_stream_object.h"
#include "net/rtmp/stream/net_stream.h"
#include "platform/host/critical_section.h"
#include "player/display/object_media.h"
#include "player/core/bitmap_size_limit.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "player/player_compiled.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/bitmap/sbitmap_core.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

namespace {

// Ties a script-visible video object to three things: the display node it is drawn through, the
// character whose flags byte holds smoothing and deblocking, and the net stream that supplies its
// pictures. Construction settles the size before making a node, because a newly made character
// takes its bounds from that size. Stream messages arrive through m_consumer and land in the
// node's frame bitmap, which the size getters and clear read. m_attachedList names the stream's
// consumer list, or is 0 when there is none.
constexpr std::uint8_t kSmoothingBit = 1;
constexpr std::uint8_t kDeblockingMask = 0x0E;
constexpr std::int32_t kDirectViewFormat = 6;

// When no movie is running, the size check uses the rule for kLargeBitmapsSwfVersion.
std::int32_t runningSwfVersion(PlayerToplevel* toplevel) {
  ScriptMovie* movie = toplevel->getCurrentScriptPlayer();
  return movie != nullptr ? movie->scriptSwfVersion() : kLargeBitmapsSwfVersion;
}

}  // namespace

VideoObject::~VideoObject() {
  // The stream zeroes the slot when it drops the Video, so a null list here means there is nothing
  // left to leave.
  if (VideoConsumerThreadList* list = attachedList()) list->removeVideoConsumer(&m_consumer);
  m_attachedList = 0;
  m_width = m_height = 0;
}

void VideoObject::ctor(std::int32_t width, std::int32_t height) {
  PlayerToplevel* toplevel = playerToplevel();
  if (!isBitmapSizeAllowedForVersion(runningSwfVersion(toplevel), width, height))
    playerCore()->throwPlayerError(toplevel->rangeErrorClass(), 2006);
  // Only a size with both parts non-zero overrides a timeline node's own. Without a node, each
  // zero part gets its default: (100, 0) becomes 100 by 240 and (0, 0) becomes 320 by 240. With a
  // timeline node, (100, 0) is ignored and the character decides.
  if (width != 0 && height != 0) {
    m_width = width;
    m_height = height;
    // An explicit size on an existing node changes only the two numbers; the character's bounds
    // stay as they are.
    if (node() != nullptr) return;
  } else if (node() != nullptr && node()->m_character != nullptr) {
    // Bounds are in twips, 20 to a pixel, so an xmax of 6400 gives a width of 320.
    m_width = node()->m_character->bounds.xmax / 20;
    m_height = node()->m_character->bounds.ymax / 20;
    return;
  } else {
    m_width = width != 0 ? width : 320;
    m_height = height != 0 ? height : 240;
  }
  if (node() == nullptr) createVideoNode();
}

// Every script-made Video of a movie shares the movie's character 65527:
// the dictionary holds one character per id, so a second Video of any SWF
// version finds the first one's rather than going without a node.
void VideoObject::createVideoNode() {
  PlayerToplevel* toplevel = playerToplevel();
  auto* movie = dynamic_cast<ScriptPlayer*>(toplevel->getCurrentScriptPlayer());
  if (movie == nullptr) return;
  SCharacter* character = movie->findCharacter(kScriptVideoCharacterId);
  // If the id is taken by a character of another kind, that character is left alone and the Video
  // stays without a node.
  if (character == nullptr || character->type != kCharVideo) {
    if (character != nullptr) return;
    character = movie->createCharacter(kScriptVideoCharacterId);
    if (character == nullptr) return;
    character->type = kCharVideo;
    // The first script-made Video fixes these shared bounds, for example xmax 6400 for a width of
    // 320. Later ones find the character and skip this block, keeping their own size only in
    // m_width and m_height.
    character->bounds = {0, m_width * 20, 0, m_height * 20};
    character->edgeBounds = character->bounds;
    character->typeData.video = {nullptr, nullptr, 0, 0, 0, 0xFFFF};
  }
  static_cast<void>(createScriptNode(this, character, kCharVideo));
}

// The type is checked because typeData.video has meaning only for a video character. On null the
// getters answer false or 0 and the setters do nothing. Script-made Videos of one movie share the
// character, so a flag changed through one shows in the others.
std::uint8_t* VideoObject::characterFlags() {
  SObject* own = node();
  if (own == nullptr || own->m_character == nullptr || own->m_character->type != kCharVideo) return nullptr;
  return &own->m_character->typeData.video.flags;
}

bool VideoObject::get_smoothing() {
  const std::uint8_t* flags = characterFlags();
  return flags != nullptr && (*flags & kSmoothingBit) != 0;
}

void VideoObject::set_smoothing(bool value) {
  std::uint8_t* flags = characterFlags();
  if (flags != nullptr && !value) *flags &= std::uint8_t(~kSmoothingBit);
}

std::int32_t VideoObject::get_deblocking() {
  const std::uint8_t* flags = characterFlags();
  // The level sits in bits 1 to 3: flags of 0x0B mask to 0x0A, which shifts down to level 5.
  return flags != nullptr ? (*flags & kDeblockingMask) >> 1 : 0;
}

// Only the three level bits are replaced. With flags 0x01, a value of 9 clamps to 7, shifts to
// 0x0E and gives 0x0F, so the smoothing bit survives.
void VideoObject::set_deblocking(std::int32_t value) {
  std::uint8_t* flags = characterFlags();
  if (flags == nullptr) return;
  *flags = std::uint8_t((*flags & ~kDeblockingMask) | (std::clamp(value, 0, 7) << 1));
}

// The size of the current frame bitmap, not the m_width the constructor set; 0 until the node has
// such a bitmap.
std::int32_t VideoObject::get_videoWidth() {
  SObject* own = node();
  const SBitmapCore* bitmap = own != nullptr ? own->extra().videoFrameBitmap : nullptr;
  return bitmap != nullptr ? bitmap->m_width : 0;
}

std::int32_t VideoObject::get_videoHeight() {
  SObject* own = node();
  const SBitmapCore* bitmap = own != nullptr ? own->extra().videoFrameBitmap : nullptr;
  return bitmap != nullptr ? bitmap->m_height : 0;
}

void VideoObject::attachNetStream(Atom netStream) {
  if (atom::isNullOrUndefined(netStream)) {
    attachStream(nullptr);
    return;
  }
  if (!atom::isNonNull(netStream, AtomKind::Object)) return;
  auto* object = dynamic_cast<NetStreamObject*>(atom::pointer<ScriptObject>(netStream));
  if (object == nullptr) return;
  if (::NetStream* stream = object->coreStream()) attachStream(stream);
}

void VideoObject::attachStream(::NetStream* stream) {
  if (node() == nullptr) return;
  VideoConsumerThreadList* current = attachedList();
  if (stream == nullptr) {
    if (current != nullptr) current->removeVideoConsumer(&m_consumer);
    m_attachedList = 0;
    return;
  }
  // The conversion to the base type matters: attachedList() turns the stored integer straight back
  // into a VideoConsumerThreadList pointer, so that exact pointer has to be compared and stored.
  VideoConsumerThreadList* list = stream;
  // Attaching the same stream again keeps the existing registration instead of leaving the list
  // and joining it anew.
  if (current == list) return;
  if (current != nullptr) current->removeVideoConsumer(&m_consumer);
  // The stream shows one Video: attaching replaces the one before, whose
  // slot the stream clears.
  m_attachedList = reinterpret_cast<std::intptr_t>(list);
  list->addVideoConsumer(&m_consumer, &m_attachedList, true);
  // A node the stream could not allocate leaves the Video unlisted: the
  // slot must not name a stream that will never clear it.
  CriticalSectionScope hold(stream->m_videoConsumerLock);
  if (stream->m_videoConsumers.find(&m_consumer) == nullptr) m_attachedList = 0;
}

// The node is looked up for each message, so a picture goes to whatever node the Video has at that
// moment.
std::int32_t VideoObject::FrameConsumer::consumeVideo(::NetStream& stream, VLMessage& message, bool async) {
  return showStreamPicture(m_video->node(), stream, message, async);
}

void VideoObject::clear() {
  SObject* own = node();
  SBitmapCore* bitmap = own != nullptr ? own->extra().videoFrameBitmap : nullptr;
  if (bitmap == nullptr) return;
  // For this format the bitmap's bits are left alone and the node is only invalidated.
  if (bitmap->m_format == kDirectViewFormat) {
    own->invalidate(0);
    return;
  }
  if (bitmap->m_bits == nullptr) return;
  bitmap->lockBits();
  // The base address can be null even when m_bits is set, so it is restored under the lock and
  // tested again. If it is still null, nothing is written, but the unlock still pairs with the
  // lock.
  if (bitmap->m_baseAddr == nullptr) bitmap->restoreBits();
  if (bitmap->m_baseAddr != nullptr) {
    // With smoothing, 240 rows of 1280 bytes clear 307200 bytes; without it, 4 bytes.
    const std::size_t bytes =
        get_smoothing() ? std::size_t(bitmap->m_height) * std::size_t(bitmap->m_rowBytes) : std::size_t(4);
    std::memset(bitmap->m_baseAddr, 0, bytes);
  }
  bitmap->unlockBits();
  own->invalidate(1);
}

ScriptObject* VideoClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {});
  return new (allocScriptObject(ivtable, sizeof(VideoObject))) VideoObject(ivtable, prototype, context);
}

}  // namespace zemplar

namespace aot::player {

void sprax_media_Video::iinit(zemplar::MethodEnv* env, zemplar::VideoObject* self, std::int32_t width,
                              std::int32_t height) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  // The superclass constructor has to run before ctor, which asks for the node and may create one.
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(width, height);
}

}  // namespace aot::player
