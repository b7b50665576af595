// api/text/static_text_objects.h: the native halves of sprax.text.StaticText
// and sprax.text.TextSnapshot. A StaticTextObject reads the characters of
// its node's glyph records. A TextSnapshotObject holds the display list's
// snapshot record (player/display/text_snapshot.h) that a container's
// textSnapshot getter (compiled, static_text_objects.cpp) hands it, and the
// root node the record finds its container from (kept alive here). A
// snapshot made by script has no record and answers as one whose container
// is gone; so does one whose container was removed. The record goes
// without touching the selection, which belongs to the static text objects
// and outlives the snapshot (and while the collector finalises, the
// objects may be gone already).
#pragma once

#include <cstdint>
#include <memory>

#include "api/display/display_class_objects.h"
#include "api/display/display_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "player/display/text_snapshot.h"

class SObject;

namespace zemplar {

class ArrayObject;

class StaticTextObject final : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 391;
  // What a static text counts beyond its display object.
  static constexpr std::uint32_t kTextBytes = 1024;

  StaticTextObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}

  [[nodiscard]] std::uint32_t bytesUsed() const override { return DisplayObject::bytesUsed() + kTextBytes; }

  // The characters of every glyph record; from SWF 10 the records that
  // start a new line are preceded by "\n". Null when the records do not add
  // up or the object has no node.
  String* get_text();
};

class StaticTextClass final : public DisplayObjectClassBase {
 public:
  explicit StaticTextClass(VTable* cvtable) : DisplayObjectClassBase(cvtable, true) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

class TextSnapshotObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 126;

  TextSnapshotObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~TextSnapshotObject() override;

  // Takes the record, made for a container below start.
  void setRecord(std::unique_ptr<TextSnapshot> record, SObject* start);
  [[nodiscard]] TextSnapshot* record() const { return m_record.get(); }

  std::int32_t get_charCount();
  std::int32_t findText(std::int32_t beginIndex, String* textToFind, bool caseSensitive);
  bool getSelected(std::int32_t beginIndex, std::int32_t endIndex);
  String* getSelectedText(bool includeLineEndings);
  String* getText(std::int32_t beginIndex, std::int32_t endIndex, bool includeLineEndings);
  ArrayObject* getTextRunInfo(std::int32_t beginIndex, std::int32_t endIndex);
  double hitTestTextNearPos(double x, double y, double maxDistance);
  void setSelectColor(std::uint32_t hexColor);
  void setSelected(std::int32_t beginIndex, std::int32_t endIndex, bool newSelected);

 private:
  // The container is found again on every use; null when it is gone or the
  // object has no record.
  [[nodiscard]] SObject* container() const;

  std::unique_ptr<TextSnapshot> m_record;
  Vxgc::WriteBarrier<SObject> m_start;
};

class TextSnapshotClass final : public PlayerClassClosure {
 public:
  explicit TextSnapshotClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
