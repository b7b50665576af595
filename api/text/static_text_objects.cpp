// api/text/static_text_objects.cpp: the natives of StaticText and
// TextSnapshot over the display list's static text, and the compiled
// constructor of StaticText and getter textSnapshot of containers.
#include "api/text/static_text_objects.h"

#include <cmath>
#include <cstring>
#include <string>

#include "api/display/display_compiled_support.h"
#include "api/display/display_object_container.h"
#include "api/net/amf/script_variable_parser.h"
#include "api/net/amf0.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_atom.h"
#include "player/display/s_object.h"
#include "player/display/text_snapshot.h"
#include "player/player_compiled.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

constexpr std::int32_t kWholeText = 0x7FFFFFFF;

std::u16string unitsOf(String* s) {
  std::u16string out;
  if (s == nullptr) return out;
  const StringDataPointer data(s);
  out.resize(std::size_t(s->length()));
  for (std::int32_t i = 0; i < s->length(); ++i) out[std::size_t(i)] = data[i];
  return out;
}

// The last index of a range whose end is exclusive, in the device's
// wrapping arithmetic: the lowest int wraps to the highest.
std::int32_t lastIndexBefore(std::int32_t end) { return std::int32_t(std::uint32_t(end) - 1u); }

String* newString(DudCore* core, const std::u16string& text) {
  return core->newStringUTF16(text.data(), std::int32_t(text.size()));
}

// Reads one AMF0 value of the older model's writer back as a script value.
class BytesInput final : public ClassicObjectInput {
 public:
  BytesInput(const std::uint8_t* bytes, std::uint32_t length, Toplevel* toplevel)
      : ClassicObjectInput(toplevel->core()->getGC()), m_bytes(bytes), m_length(length), m_toplevel(toplevel) {}
  std::uint32_t available() override { return m_length - m_position; }
  void read(void* buffer, std::uint32_t count) override {
    checkCount(count, 1);
    std::memcpy(buffer, m_bytes + m_position, count);
    m_position += count;
  }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  const std::uint8_t* m_bytes;
  std::uint32_t m_length;
  std::uint32_t m_position = 0;
  Toplevel* m_toplevel;
};

}  // namespace

// ---- StaticText ----

ScriptObject* StaticTextClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {StaticTextObject::kPlayerClassId});
  return new (allocScriptObject(ivtable, sizeof(StaticTextObject))) StaticTextObject(ivtable, prototype, context);
}

// Records that start a new line are separated by "\n" from SWF 10; older
// content gets its lines run together.
String* StaticTextObject::get_text() {
  SObject* object = node();
  if (object == nullptr) return nullptr;
  const ScriptPlayer* movie = object->m_character != nullptr ? object->m_character->player : nullptr;
  const std::int32_t version = movie != nullptr ? movie->swfVersion() : 10;
  std::u16string text;
  if (!object->getStaticText(0, kWholeText, version >= 10 ? u"\n" : nullptr, text)) return nullptr;
  // The text ends at its first zero, as a terminated buffer would.
  const std::size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return newString(playerCore(), text);
}

// ---- TextSnapshot ----

ScriptObject* TextSnapshotClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(TextSnapshotObject))) TextSnapshotObject(ivtable, prototype);
}

TextSnapshotObject::~TextSnapshotObject() {
  if (m_record) m_record->destroy(true);
  m_record.reset();
}

void TextSnapshotObject::setRecord(std::unique_ptr<TextSnapshot> record, SObject* start) {
  if (m_record) m_record->destroy(true);
  m_record = std::move(record);
  m_start = start;
}

SObject* TextSnapshotObject::container() const { return m_record ? m_record->resolveClip() : nullptr; }

std::int32_t TextSnapshotObject::get_charCount() { return m_record ? m_record->charCount() : 0; }

std::int32_t TextSnapshotObject::findText(std::int32_t beginIndex, String* textToFind, bool caseSensitive) {
  playerToplevel()->checkNull(textToFind, "textToFind");
  return m_record ? m_record->findText(beginIndex, unitsOf(textToFind), caseSensitive) : -1;
}

bool TextSnapshotObject::getSelected(std::int32_t beginIndex, std::int32_t endIndex) {
  if (container() == nullptr) return false;
  return m_record->getSelected(beginIndex, lastIndexBefore(endIndex));
}

String* TextSnapshotObject::getSelectedText(bool includeLineEndings) {
  if (container() == nullptr) return playerCore()->emptyString();
  return newString(playerCore(), m_record->getSelectedText(includeLineEndings));
}

String* TextSnapshotObject::getText(std::int32_t beginIndex, std::int32_t endIndex, bool includeLineEndings) {
  if (container() == nullptr) return playerCore()->emptyString();
  return newString(playerCore(), m_record->getText(beginIndex, endIndex, includeLineEndings));
}

ArrayObject* TextSnapshotObject::getTextRunInfo(std::int32_t beginIndex, std::int32_t endIndex) {
  PlayerToplevel* toplevel = playerToplevel();
  CorePlayer* player = playerCore()->corePlayer();
  if (container() == nullptr || player == nullptr) return toplevel->newArray(0);
  ScriptObjectBase* records = m_record->getTextRunInfo(*player, beginIndex, endIndex);
  if (records == nullptr) return nullptr;
  // Through AMF0: the older model's writer, then the script-side reader.
  ScriptAtom value;
  value.assignObject(records);
  Vxgc::GC* gc = player->collector();
  auto* writer = new (gc) VLScriptVariableParser(player, false);
  static_cast<void>(writer->serialize(value, true));
  value.release();
  BytesInput input(writer->buffer(), std::uint32_t(writer->position()), toplevel);
  const Atom result = input.readAtom();
  delete writer;
  if (!atom::isNonNull(result, AtomKind::Object)) return nullptr;
  return dynamic_cast<ArrayObject*>(atom::pointer<ScriptObject>(result));
}

// A point that is not a number lies nowhere (it must not become the
// origin on its way to twips).
double TextSnapshotObject::hitTestTextNearPos(double x, double y, double maxDistance) {
  if (container() == nullptr || std::isnan(x) || std::isnan(y)) return -1;
  return double(m_record->hitTestTextNearPos(x, y, maxDistance));
}

void TextSnapshotObject::setSelectColor(std::uint32_t hexColor) {
  if (container() != nullptr) m_record->setSelectColor(0xFF000000u | (hexColor & 0xFFFFFFu));
}

void TextSnapshotObject::setSelected(std::int32_t beginIndex, std::int32_t endIndex, bool newSelected) {
  if (container() != nullptr) m_record->setSelected(beginIndex, lastIndexBefore(endIndex), newSelected);
}

}  // namespace zemplar

namespace aot::player {

using namespace zemplar::display_compiled;
using zemplar::MethodEnv;

void sprax_text_StaticText::iinit(MethodEnv* env, zemplar::StaticTextObject* self) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
}

// The static text of the container, numbered from 0, found again from the
// root of its display list on every use; null when the container holds no
// snapshot (not a sprite-like container, or too deep).
zemplar::TextSnapshotObject* sprax_display_DisplayObjectContainer::get_textSnapshot(MethodEnv* env,
                                                                                   zemplar::ContainerObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  SObject* container = self->node();
  if (container == nullptr) return nullptr;
  SObject* root = container;
  while (root->parent() != nullptr) root = root->parent();
  std::unique_ptr<TextSnapshot> record = TextSnapshot::create(*root, *container, false);
  if (!record) return nullptr;
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  auto* snapshot = static_cast<zemplar::TextSnapshotObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(zemplar::TextSnapshotObject::kPlayerClassId)));
  snapshot->setRecord(std::move(record), root);
  return snapshot;
}

}  // namespace aot::player
