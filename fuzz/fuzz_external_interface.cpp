// Host texts as the external interface receives them: the first byte
// chooses the path and whether exceptions are marshalled, the rest is the
// text (lenient UTF-8). Bit 0 clear: a host call of a registered function
// (an <invoke> request through _callIn, whose function hands its
// arguments back); set: a call's reply parsed as XML and decoded by _toAS.
// Either may raise only Error objects (bad markup, a nesting bound, an
// exception element); a crash, a hang or another escaping value is a
// finding. Nesting is bounded, so deep texts end with Error 1023.

#include <cstdint>
#include <memory>

#include "api/player_library_block.h"
#include "api/system/external_interface_class.h"
#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "vm/core/exception.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_object.h"

namespace {

using namespace zemplar;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class QuietHost : public PlayerVmHost {
 public:
  explicit QuietHost(Vxgc::GC* gc) : m_gc(gc) {}
  Vxgc::GC* scriptCollector() override { return m_gc; }
  std::int32_t rootSwfVersion() override { return 10; }
  bool scriptTimeoutDisabled() override { return true; }

 private:
  Vxgc::GC* m_gc;
};

class OpenContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return "app:/fuzz.swf"; }
};

class FuzzMovie : public ScriptMovie {
 public:
  FuzzMovie(ScriptDomain* domain, ScriptSecurityContext* context) : m_domain(domain), m_context(context) {}
  ScriptSecurityContext* scriptSecurityContext() override { return m_context; }
  ScriptDomain* scriptDomain() override { return m_domain; }
  const char* scriptURL() override { return "app:/fuzz.swf"; }

 private:
  ScriptDomain* m_domain;
  ScriptSecurityContext* m_context;
};

struct Runtime {
  Runtime() {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
    gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
    Vxgc::EnterFrame frame;
    Vxgc::GCAutoEnter enter(gc);
    host = std::make_unique<QuietHost>(gc);
    core = new PlayerDudCore(host.get(), playerLibraryBlock(), false);
    domain = std::make_unique<ScriptDomain>(gc, false);
    movie = std::make_unique<FuzzMovie>(domain.get(), &context);
    toplevel = core->createToplevel(movie.get());
    external = static_cast<ExternalInterfaceClass*>(toplevel->playerClass(ExternalInterfaceClass::kPlayerClassId));
  }

  Vxgc::GC* gc = nullptr;
  std::unique_ptr<QuietHost> host;
  PlayerDudCore* core = nullptr;
  OpenContext context;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<FuzzMovie> movie;
  PlayerToplevel* toplevel = nullptr;
  ExternalInterfaceClass* external = nullptr;
};

Runtime& runtime() {
  static Runtime* rt = new Runtime();  // lives for the process, as the player would
  return *rt;
}

bool isErrorObject(DudCore* core, Exception* e) {
  const Atom value = e->atom();
  return atom::isNonNull(value, AtomKind::Object) && core->istype(value, core->builtinTraits(BuiltinType::Error));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LeakCheckPause pause;
  static_cast<void>(runtime());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  Runtime& rt = runtime();
  LeakCheckPause pause;
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(rt.gc);
  PlayerDudCore* core = rt.core;
  PlayerToplevel* toplevel = rt.toplevel;
  ExternalInterfaceClass* external = rt.external;
  external->m_slots.marshallExceptions = (data[0] & 2) != 0 ? 1 : 0;
  String* text = core->newStringUTF8(data + 1, std::int32_t(size - 1), false);
  // Errors raised outside any method (the XML parser's) go through the
  // toplevel registered for native code, as inside a compiled caller.
  DudCore::setCurrentCore(toplevel);
  static_cast<void>(tryScript(
      core,
      [&] {
        if ((data[0] & 1) == 0) {
          // Object(...) as the registered function: it answers its first
          // argument as an object.
          String* answer = external->callIn(toplevel->objectClass()->toAtom(), text, nullptr);
          check(answer != nullptr);
          return;
        }
        XMLObject* reply = static_cast<XMLClass*>(toplevel->xmlClass())->toXML(text->toAtom());
        static_cast<void>(external->toAS(reply->toAtom()));
      },
      [&](Exception* e) { check(isErrorObject(core, e)); }));
  DudCore::setCurrentCore(nullptr);
  return 0;
}
