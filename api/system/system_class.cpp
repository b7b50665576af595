// api/system/system_class.cpp: the natives of sprax.system.System.
#include "api/system/system_class.h"

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "gc/vmpi_diagnostics.h"
#include "gc/vmpi_memory.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/url_request.h"
#include "vm/core/multiname.h"
#include "vm/core/traits.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_object.h"

namespace zemplar {

namespace {

// Heap figures count 4096-byte pages whatever the host's page size.
constexpr double kHeapPageBytes = 4096.0;
// The index playerClass takes to find the error class that setClipboard throws.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;

// A missing context counts as unprivileged, so callers may pass null.
bool isPrivileged(const ScriptSecurityContext* context) {
  return context != nullptr && context->isPrivilegedOrApplication();
}

}  // namespace

// The class object's own traits describe the class object, while itraits describe its instances.
// The instance traits are preferred for the name in the message; the class object's own serve only
// when there are none.
void throwSystemClassNotInstantiable(ClassClosure* classObject) {
  auto* toplevel = static_cast<PlayerToplevel*>(classObject->toplevel());
  PlayerDudCore* core = toplevel->playerCore();
  Traits* named = classObject->traits()->itraits() != nullptr ? classObject->traits()->itraits() : classObject->traits();
  const Multiname name(named->ns(), named->name());
  core->throwPlayerError(toplevel->argumentErrorClass(), 2012, core->multinameToString(&name));
}

// Needs no return statement, because the helper is declared noreturn; the arguments are never
// looked at.
Atom SystemClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }

// The page count becomes a double before the multiplication, so a heap of 4 GiB or more does not
// wrap in 32 bits. 256 pages give 1048576.
double SystemClass::get_totalMemoryNumber() {
  return double(Vxgc::GCHeap::getInstance()->getAllocatedPages()) * kHeapPageBytes;
}

double SystemClass::get_freeMemory() {
  const Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  const std::uint32_t committed = heap->getTotalHeapSize();
  const std::uint32_t used = heap->getAllocatedPages();
  // The counts are unsigned, so the comparison keeps the subtraction from wrapping to a huge
  // figure. 300 committed and 200 used pages give 409600; equal counts give 0.
  return committed > used ? double(committed - used) * kHeapPageBytes : 0.0;
}

// Here the pages are the host's, so the factor is the host's page size and not kHeapPageBytes.
double SystemClass::get_privateMemory() {
  return double(vmpiGetPrivateResidentPageCount()) * double(vmpiGetVMPageSize());
}

String* SystemClass::get_vmVersion() { return playerCore()->internConstantString("1.4 drelmot"); }

bool SystemClass::get_useCodePage() { return playerCore()->useCodePage(); }

void SystemClass::set_useCodePage(bool value) { playerCore()->setUseCodePage(value); }

void SystemClass::pause() {
  if (playerCore()->isDebugging()) playerCore()->systemPause();
}

void SystemClass::resume() {
  if (playerCore()->isDebugging()) playerCore()->systemResume();
}

void SystemClass::gc() {
  PlayerDudCore* core = playerCore();
  // Either condition is enough. With a debugger attached the security context is not even looked
  // up.
  if (!core->isDebugging() && !isPrivileged(playerToplevel()->getCurrentSecurityContext())) return;
  core->getGC()->requestFullCollection();
}

void SystemClass::exit(std::uint32_t code) {
  PlayerDudCore* core = playerCore();
  // Only the variable's presence counts, not its value: setting it to 0 permits the exit too. The
  // throw leaves the method, so systemExit is not reached without it.
  if (vmpiGetenv(kEnableExitVariable) == nullptr)
    core->throwPlayerError(playerToplevel()->securityErrorClass(), 2018);
  // Codes above 2147483647 turn negative here: 4294967295 is passed on as -1.
  core->systemExit(std::int32_t(code));
}

void SystemClass::setClipboard(String* text) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(text, "text");
  const CorePlayer* player = getCorePlayer();
  // One of the four grounds is enough. Without a player there is none to test, and the call is
  // refused.
  const bool allowed = player != nullptr && (isPrivileged(player->m_secondSecurityContext) ||
                                             player->m_userEventInProgress ||
                                             player->m_contextMenuEventInProgress ||
                                             URLRequest::playerGrantsPrivilege(*player));
  if (!allowed) playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2176);
  // The platform's clipboard hooks are empty: the text is not kept.
}

void SystemClass::nativeConstructionOnly(Atom object) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  // This test has to precede the pointer extraction below, which is meaningful only for a non-null
  // object atom.
  if (!atom::isNonNull(object, AtomKind::Object))
    core->throwPlayerError(toplevel->argumentErrorClass(), 1508, core->internConstantString("object"));
  core->checkInstantiable(toplevel, atom::pointer<ScriptObject>(object)->traits());
}

void SystemClass::disposeXML(XMLObject* node) {
  // A value without an underlying node is treated like null.
  if (node == nullptr || node->node() == nullptr) return;
  node->node()->detachDescendants();
}

}  // namespace zemplar
