// player/core/script_object_extension.h: ScriptObjectExtension, the rarely
// used fields of an object of the older script model (host-side native data,
// native handler, handles, watch table, wrapper primitive, AMF reference
// index, shared-object links). Every object starts on one shared default
// record that is never written; the first write of a different value gives
// the object a private record in the collector (ScriptObjectBase owns that
// step). The record holds only what its object's destructor and clear()
// release; it does not own the watch table's contents (older/object does).
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/script_atom.h"

class ScriptObjectBase;
class ScriptObjectHandle;
class ScriptObjectStrongHandle;
class ScriptWatchHashTable;
struct NativeCallInfo;

// A native function of the older model: called with the native call record,
// it writes the result into the record.
using ScriptNativeHandler = void (*)(NativeCallInfo& info);
// Runs when an object with native data dies (the object is being destroyed:
// it may be read, not kept).
using ScriptNativeDataDestructor = void (*)(ScriptObjectBase* object, void* data);

class SharedObjectLinks;  // player/core/shared_object_links.h

// A value some host code attaches to an object: a tag word and a counted
// value, released and freed when the object is cleared.
struct ScriptValueRecord : Vxgc::GCObject {
  std::uintptr_t m_word = 0;
  RCScriptAtom m_value;
};

struct ScriptObjectExtension : Vxgc::GCObject {
  std::int32_t m_referenceIndex = -1;  // the AMF0 writer's reference number; -1 none
  std::int32_t m_soundPosition = 0;    // sample position of a sound object (kind 9)
  ScriptWatchHashTable* m_watchTable = nullptr;
  RCScriptAtom m_primitiveValue;  // a wrapper's primitive (counted); undefined
  ScriptObjectStrongHandle* m_strongHandle = nullptr;
  ScriptObjectHandle* m_handle = nullptr;
  char* m_registeredName = nullptr;  // system memory, owned
  ScriptNativeHandler m_nativeHandler = nullptr;
  ScriptNativeDataDestructor m_nativeDataDestructor = nullptr;
  void* m_nativeData = nullptr;
  SharedObjectLinks* m_sharedObjectLinks = nullptr;  // system memory, owned; null when none
  ScriptValueRecord* m_valueRecord = nullptr;
  std::int32_t m_methodIndex = 0;  // the method a native function object stands for
};

// The record every object shares until its first write; never written.
[[nodiscard]] ScriptObjectExtension* sharedDefaultExtension();
