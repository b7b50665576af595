// older/object/native_table.cpp
#include "older/object/native_table.h"

#include "older/local_connection.h"
#include "older/natives/array_natives.h"
#include "older/natives/bitmap_data_natives.h"
#include "older/natives/change_case_natives.h"
#include "older/natives/constructor_call_native.h"
#include "older/natives/color_natives.h"
#include "older/natives/color_transform_natives.h"
#include "older/natives/date_natives.h"
#include "older/natives/drawing_natives.h"
#include "older/natives/external_interface_natives.h"
#include "older/natives/file_reference_natives.h"
#include "older/natives/filter_natives.h"
#include "older/natives/global_conversion_natives.h"
#include "older/natives/host_natives.h"
#include "older/natives/input_state_natives.h"
#include "older/natives/load_natives.h"
#include "older/natives/mouse_visibility_native.h"
#include "older/natives/movie_clip_loader.h"
#include "older/natives/movie_clip_natives.h"
#include "older/natives/object_natives.h"
#include "older/natives/shared_object_natives.h"
#include "older/natives/sound_natives.h"
#include "older/natives/stage_natives.h"
#include "older/natives/string_natives.h"
#include "older/natives/text_snapshot_natives.h"
#include "older/natives/transform_natives.h"
#include "older/natives/value_natives.h"
#include "older/text/style_sheet_natives.h"
#include "older/text/text_field_natives.h"
#include "older/text/text_format_natives.h"
#include "older/xml/xml_natives.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/net_group.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/transport/socket/xml_script_socket.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"

namespace {

// The rows of classes whose natives are not built yet: the call does
// nothing and its result stays undefined.
void unbuiltClassNative(NativeCallInfo&) {}

constexpr ScriptNativeHandler kUnbuilt = &unbuiltClassNative;
// Put on both the constructor and prototype links, so that neither shows up in a script's
// enumeration or can be deleted.
constexpr std::uint32_t kFunctionLinkAttributes = kSlotDontEnum | kSlotDontDelete;

// One handler serves a whole class; the method is picked by the index that makeNativeFunction
// stores in the function object. The rows are not sorted by id (101, 105, 667, 104), so a lookup
// has to scan them, and a second row with the same id would never be reached.
constexpr ASnativeEntry kASnativeTable[] = {
    {101, &objectNative}, {105, &buttonNative},  {667, &videoNative},  {104, &textFieldNative},  {113, &styleSheetNative},
    {110, &textFormatNative},      {106, &numberNative},  {107, &booleanNative},  {250, kUnbuilt},  {251, &stringNative},
    {252, &arrayNative},      {253, &xmlNative},  {1999, &stageViewNative}, {2100, &NetConnection::nativeMethod}, {2101, &NetStream::nativeMethod},
    {2108, &NetGroup::dispatchCoreMethod},     {2106, &sharedObjectNative}, {2107, kUnbuilt}, {2150, kUnbuilt}, {2151, kUnbuilt},
    {2200, &localConnectionNative},         {2204, &fileReferenceNative}, {2205, &fileReferenceListNative}, {13, &inputMethodNative},
    {12, kUnbuilt},       {666, &stageNative},  {901, &drawingNatives},  {1100, &bitmapDataNative}, {1101, &dropShadowFilterNative},
    {1102, &blurFilterNative},     {1103, &glowFilterNative}, {1105, &colorTransformNative}, {1106, &transformNative}, {1107, &bevelFilterNative},
    {1108, &gradientFilterNative},     {1109, &convolutionFilterNative}, {1110, &colorMatrixFilterNative}, {1111, &displacementMapFilterNative}, {1112, &filterCloneNative},
    {2401, &exactDomainCommandNative},     {2198, &hostQueryNative}, {100, &globalConversionNative},  {1021, &redrawRegionsNative}, {1066, &clipboardNative},
    {1067, &textSnapshotNative},     {103, &dateNative},  {200, &mathNative},  {102, &changeCaseNative},  {2, &constructorCallNative},
    {3, &conversionNative},        {1, &propertyFlagsNative},          {4, &nativeBindingNative},
    {9, kUnbuilt},        {700, &colorNative},  {800, &keyNative},  {900, &movieClipNatives},  {5, &mouseVisibilityNative},
    {11, &CorePlayer::capabilitiesNative},  {500, &soundNative},  {300, &xmlTokensNative},  {301, &loadVariablesNative},
    {400, &xmlSocketNative},                {600, &selectionNative},  {112, &movieClipLoaderNative},  {14, &externalInterfaceNative},
    {15, &urlResolveNative},
};
// The header states the row count too, so adding or removing a row means changing both numbers.
static_assert(std::size(kASnativeTable) == 66);

// Builds the value by joining the tag to the address, which works only while the object's address
// leaves the tag's bits clear. The object must not be null, since that would give a bare tag; both
// uses below come after a null check.
ScriptAtom functionValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

// The number rule, then ToUint32 (negative values wrap; the caller reads
// what it needs).
std::uint32_t unsignedArgument(CorePlayer& player, const ScriptAtom& value) {
  // A boxed value is opened first, so that the kind tests below see the value itself.
  const ScriptAtom v = value.unwrapped();
  // Integers skip the floating-point path. A negative one becomes 0 instead of wrapping: -1 gives
  // 0, not 4294967295.
  if (v.kind() == ScriptAtom::kInt) return v.intValue() < 0 ? 0 : std::uint32_t(v.intValue());
  // Strings, objects and other kinds are converted by the player; a double is used as it is.
  const double number = v.kind() == ScriptAtom::kNumber ? v.doubleValue() : player.toNumber(v, false);
  // Truncated; negative values and NaN give 0.
  if (!(number > 0)) return 0;
  // The limit is tested before the cast because converting a double outside the 32-bit range is
  // undefined in C++. So 3.9 gives 3, and 1e12 gives 4294967295.
  return number >= 4294967295.0 ? 4294967295u : std::uint32_t(number);
}

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and
// callers may keep it.
std::span<const ASnativeEntry> asNativeTable() { return kASnativeTable; }

// Scans from the first row and stops at the first match; 103 gives the date handler, 999 gives
// null.
ScriptNativeHandler findNativeDispatcher(std::uint32_t classId) {
  for (const ASnativeEntry& entry : kASnativeTable)
    if (entry.classId == classId) return entry.dispatcher;
  return nullptr;
}

// Looks up the handler before creating anything, so an unknown id costs no allocation. The
// function object is then completed in place: optional prototype, native handler with its index,
// and last its own link to the "Function" class.
void makeNativeFunction(CorePlayer& player, std::uint32_t classId, std::int32_t index, bool withPrototype,
                        ScriptAtom& out) {
  ScriptNativeHandler dispatcher = findNativeDispatcher(classId);
  // Callers get no error code; they can tell failure only by out keeping its earlier value. The
  // same holds when the function object can't be created.
  if (dispatcher == nullptr) return;
  ScriptObjectBase* function = player.newScriptObject(nullptr);
  if (function == nullptr) return;
  // From here on out refers to the object that the remaining steps fill in, so a later failure
  // does not undo it.
  out.setObject(function);
  if (withPrototype) {
    // If this second object can't be created, the function is still finished, only without a
    // prototype of its own.
    if (ScriptObjectBase* prototype = player.newScriptObject(nullptr)) {
      player.setProtoFromClassName(prototype, "Object", false);
      // The two links form a cycle: the prototype names the function as its constructor, and the
      // function names the prototype that its instances are to use.
      prototype->setMember(player.m_name.constructor, functionValue(function), kFunctionLinkAttributes);
      function->setMember(player.m_name.prototype, functionValue(prototype), kFunctionLinkAttributes);
    }
  }
  // The index is stored without a range check here; what an index means is left to the class's
  // handler.
  function->setNativeFunction(dispatcher, index);
  player.setProtoFromClassName(function, "Function", true);
}

void asNativeConstructor(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  // With any other number of arguments the call returns before touching the result.
  if (player == nullptr || call.argc != 2) return;
  // A negative class id turns into 0, which has no row, so such a call leaves the result as it
  // was.
  const std::uint32_t classId = unsignedArgument(*player, call.argv[0]);
  const std::uint32_t index = unsignedArgument(*player, call.argv[1]);
  // Arguments 103 and 0 give a function that runs dateNative with index 0. Method 1 differs from
  // method 0 only in asking for the prototype. The index is cast to signed, so one of 2^31 or more
  // arrives negative.
  makeNativeFunction(*player, classId, std::int32_t(index), call.methodIndex == 1, call.result);
}
