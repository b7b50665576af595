// player/display/filter_script_arrays.cpp
#include "player/display/filter_script_arrays.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/script_value_basics.h"
#include "player/core/string_rep16.h"
#include "render/surface/surface_filter_list.h"

namespace {

bool isFilterObject(const ScriptObjectBase* object) {
  return object != nullptr && object->m_nativeKind >= ScriptObjectBase::kKindFirstFilter &&
         object->m_nativeKind <= ScriptObjectBase::kKindLastFilter;
}

bool isFunctionObject(const ScriptObjectBase* object) {
  return object != nullptr && (object->isNativeFunction() || object->functionDefinition() != nullptr);
}

void deleteFilter(ScriptObjectBase*, void* filter) { delete static_cast<SurfaceFilter*>(filter); }

// Gives a filter object a copy of filter in place of the one it holds.
void replaceFilter(ScriptObjectBase& object, const SurfaceFilter& filter) {
  auto* own = static_cast<SurfaceFilter*>(object.nativeData());
  object.setNativeData(filter.clone(), deleteFilter);
  delete own;
}

}  // namespace

void toScriptArray(ScriptAtom& result, const SurfaceFilterList& list, CorePlayer& player,
                   ScriptSecurityContext* context) {
  result.setNewArray(player);
  ScriptObjectBase* array = result.object();
  if (array == nullptr) return;
  // A constructor may run script that sets the object's filters, which
  // deletes the filters of the list it was given.
  SurfaceFilterList filters;
  filters.copyFrom(list);
  for (const SurfaceFilter* filter = filters.head(); filter != nullptr; filter = filter->m_next) {
    ScriptAtom constructor;
    ScriptObjectBase* function =
        player.resolveClassPath(context, filter->classPath(), constructor) ? constructor.object() : nullptr;
    if (!isFunctionObject(function)) {
      array->appendElement(ScriptAtom());
      continue;
    }
    static_cast<void>(player.callFunctionAndNotify(nullptr, nullptr, nullptr, 0, true, function));
    const ScriptAtom made = player.stack().pop();
    // Only the native data of a filter object is a filter: another kind's
    // belongs to its own class.
    if (ScriptObjectBase* object = made.object(); isFilterObject(object)) replaceFilter(*object, *filter);
    array->appendElement(made);
  }
}

void setFromScriptArray(SurfaceFilterList& list, const ScriptAtom& arrayValue) {
  list.clear();
  ScriptObjectBase* array = arrayValue.unwrapped().object();
  if (array == nullptr || array->m_nativeKind != ScriptObjectBase::kKindArray) return;
  PlayerScriptCore& player = *array->player();
  ScriptSlot* lengthSlot = array->findSlot(player.m_name.length, true);
  const std::uint32_t length =
      lengthSlot != nullptr ? vmpi::armToUint32(scriptAtomNumberValue(lengthSlot->m_value.get())) : 0;
  // The elements are own members: walking them rather than every index
  // keeps a script-set length of billions from spinning.
  std::vector<std::pair<std::uint32_t, const SurfaceFilter*>> elements;
  const std::int32_t count = array->ownSlotCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptSlot* slot = array->ownSlotAt(i);
    std::uint32_t index = 0;
    if (slot == nullptr || slot->m_accessor.get() != nullptr) continue;
    if (!scriptArrayIndexOf(slot->m_name.get().stringRep(), index) || index >= length) continue;
    ScriptObjectBase* element = slot->m_value.get().object();
    if (!isFilterObject(element) || element->nativeData() == nullptr) continue;
    elements.emplace_back(index, static_cast<const SurfaceFilter*>(element->nativeData()));
  }
  std::sort(elements.begin(), elements.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, filter] : elements) list.append(filter->clone());
}
