// api/media/camera_microphone_classes.cpp: the refusing instance factories
// of Camera and Microphone, and their compiled members, which answer as if
// no device were present: 0, false, null.
#include "api/media/camera_microphone_classes.h"

#include "api/display/sound_transform_object.h"
#include "api/events/event_dispatcher_object.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

// Answers for Camera and Microphone without reaching for a device. Construction goes through the
// two createInstance overrides, which pass a null pointer to checkNull with a "Disabled" message
// and have only null to return. Each compiled member opens a CompiledFrame on its MethodEnv,
// ignores its receiver and arguments, and returns a constant. The members therefore share no state
// and need no order of calls.
ScriptObject* CameraClass::createInstance(VTable*, ScriptObject*) {
  playerToplevel()->checkNull(nullptr, "Camera Disabled");
  return nullptr;
}

// Differs from the Camera factory only in its message. The VTable and prototype parameters are
// unnamed because no object is built from them.
ScriptObject* MicrophoneClass::createInstance(VTable*, ScriptObject*) {
  playerToplevel()->checkNull(nullptr, "Microphone Disabled");
  return nullptr;
}

}  // namespace zemplar

namespace aot::player {


// ---- Camera ----

double sprax_media_Camera::get_activityLevel(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  // A named local, so the frame lasts until the return; an unnamed temporary would end on this
  // same line. The other members open theirs the same way, before anything else.
  const zemplar::CompiledFrame frame(env);
  // Marks the parameter as deliberately unused. The receiver is never dereferenced, so the answer
  // cannot differ between instances.
  static_cast<void>(self);
  return 0;
}

double sprax_media_Camera::get_currentFPS(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

// The same 0 as get_currentFPS, so the two rates always agree. A caller that works out a frame
// interval as 1000 / rate must expect a zero divisor.
double sprax_media_Camera::get_fps(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Camera::get_bandwidth(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Camera::get_height(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

// Zero is also a valid first position in a list, so this value cannot tell a caller that there is
// no camera.
std::int32_t sprax_media_Camera::get_index(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Camera::get_keyFrameInterval(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Camera::get_motionLevel(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Camera::get_motionTimeout(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Camera::get_quality(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

// Together with get_height this describes a 0 by 0 picture: a buffer sized from the two is empty,
// and an aspect ratio cannot be formed from them.
std::int32_t sprax_media_Camera::get_width(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

bool sprax_media_Camera::get_loopback(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

// False reads as "not muted", yet no picture follows from it. Callers should decide by
// s_get_isSupported or by the null from s_getCamera.
bool sprax_media_Camera::get_muted(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

// Null rather than an empty string, so a caller has to test the pointer before reading characters.
zemplar::String* sprax_media_Camera::get_name(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return nullptr;
}

// The s_ members take the class object as their receiver, not an instance, so they can be asked
// before any camera exists. False here agrees with the null from s_getCamera.
bool sprax_media_Camera::s_get_isSupported(zemplar::MethodEnv* env, zemplar::CameraClass* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

// The name is not looked at: a known, unknown or null name gives the same null. Unlike
// construction, this makes no checkNull call, so the caller learns of the refusal only by testing
// the result.
zemplar::EventDispatcherObject* sprax_media_Camera::s_getCamera(zemplar::MethodEnv* env, zemplar::CameraClass* self, zemplar::String* name) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  static_cast<void>(name);
  return nullptr;
}

// No empty array is made. Code that wants a count of zero must treat null as that case before
// asking for a length.
zemplar::ArrayObject* sprax_media_Camera::s_get_names(zemplar::MethodEnv* env, zemplar::CameraClass* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return nullptr;
}


// ---- Microphone ----

double sprax_media_Microphone::get_activityLevel(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

double sprax_media_Microphone::get_gain(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

double sprax_media_Microphone::get_silenceLevel(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

// The constant takes the type of the signature: an integer here, a double in the three getters
// above. Changing the return type would change what compiled callers receive.
std::int32_t sprax_media_Microphone::get_rate(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Microphone::get_framesPerPacket(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Microphone::get_encodeQuality(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Microphone::get_noiseSuppressionLevel(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

// As with the camera's index, 0 looks like a first device and proves nothing about one being
// there.
std::int32_t sprax_media_Microphone::get_index(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

std::int32_t sprax_media_Microphone::get_silenceTimeout(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return 0;
}

bool sprax_media_Microphone::get_enableVAD(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

// False does not promise sound: the activity level stays 0 as well, and s_getMicrophone hands out
// no object.
bool sprax_media_Microphone::get_muted(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

bool sprax_media_Microphone::get_useEchoSuppression(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

// Null stands for "no codec"; it is not the name of a default one, so it must not be compared as
// text without a test.
zemplar::String* sprax_media_Microphone::get_codec(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return nullptr;
}

zemplar::String* sprax_media_Microphone::get_name(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return nullptr;
}

// No transform object is created or kept, so there is nothing to adjust through this getter;
// reading a member of the result needs a null test first.
zemplar::SoundTransformObject* sprax_media_Microphone::get_soundTransform(zemplar::MethodEnv* env, zemplar::EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return nullptr;
}

bool sprax_media_Microphone::s_get_isSupported(zemplar::MethodEnv* env, zemplar::MicrophoneClass* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return false;
}

// The index is not range-checked because it is not used: 0, -1 and 100 all give null.
zemplar::EventDispatcherObject* sprax_media_Microphone::s_getMicrophone(zemplar::MethodEnv* env, zemplar::MicrophoneClass* self, std::int32_t index) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  static_cast<void>(index);
  return nullptr;
}

// Null as for the camera names, so a loop over the devices needs its null test before the first
// length read.
zemplar::ArrayObject* sprax_media_Microphone::s_get_names(zemplar::MethodEnv* env, zemplar::MicrophoneClass* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(self);
  return nullptr;
}


}  // namespace aot::player
