// Qualified-name strings as scripts and SWF files hand them to the player:
// the input's bytes after the first are a name (lenient UTF-8). The name is
// parsed, asked for with hasDefinition, looked up as running code does
// (getDefinitionByName, "Vector.<T>" names included), and bound as the class
// of a SymbolClass entry (as a C string, to a character of the type the first
// byte gives, or to the movie's root when its top bit is set). Parsing must
// give one qualified name whose parts come from the text, hasDefinition must
// never raise, lookups may raise only Error objects, and binding reports its
// errors instead of raising them: a crash, a read past the text, a hang or an
// escaping error is a finding.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "api/player_library_block.h"
#include "fuzz/leak_check_pause.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "vm/core/exception.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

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

// One character whose type the input sets, and a root character.
struct FuzzCharacter {
  std::int32_t type = 0;
  std::uint8_t flags = 0;
};

class FuzzMovie : public ScriptMovie {
 public:
  FuzzMovie(ScriptDomain* domain, ScriptSecurityContext* context) : m_domain(domain), m_context(context) {}
  ScriptSecurityContext* scriptSecurityContext() override { return m_context; }
  ScriptDomain* scriptDomain() override { return m_domain; }
  const char* scriptURL() override { return "app:/fuzz.swf"; }
  std::int32_t characterType(const SCharacter* c) override { return reinterpret_cast<const FuzzCharacter*>(c)->type; }
  void setCharacterClassBound(SCharacter* c, bool bound) override {
    auto* record = reinterpret_cast<FuzzCharacter*>(c);
    record->flags = std::uint8_t(bound ? record->flags | 2 : record->flags & ~2);
  }
  SCharacter* rootCharacter() override { return reinterpret_cast<SCharacter*>(&root); }

  FuzzCharacter root{6};
  FuzzCharacter characters[256];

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
    for (std::int32_t i = 0; i < 256; ++i) movie->characters[i].type = i;
  }

  Vxgc::GC* gc = nullptr;
  std::unique_ptr<QuietHost> host;
  PlayerDudCore* core = nullptr;
  OpenContext context;
  std::unique_ptr<ScriptDomain> domain;
  std::unique_ptr<FuzzMovie> movie;
  PlayerToplevel* toplevel = nullptr;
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
  if (size < 1 || size > 4096) return 0;
  Runtime& rt = runtime();
  LeakCheckPause pause;
  Vxgc::EnterFrame frame;
  Vxgc::GCAutoEnter enter(rt.gc);
  PlayerDudCore* core = rt.core;
  PlayerToplevel* toplevel = rt.toplevel;
  DomainEnv* env = rt.movie->contentEnv();

  // An exact-size copy: any read past the name is a read past the heap block.
  const auto length = std::int32_t(size - 1);
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[std::size_t(length)]);
  if (length > 0) std::memcpy(bytes.get(), data + 1, std::size_t(length));
  String* name = core->newStringUTF8(bytes.get(), length, false);

  Multiname parsed;
  toplevel->parseQualifiedName(name, parsed);
  check(parsed.isQName() && !parsed.isRtname() && !parsed.isRtns() && !parsed.isNsset());
  check(parsed.getName() != nullptr && parsed.getName()->isInterned());
  check(parsed.getNamespace() != nullptr && parsed.getName()->length() <= name->length());
  const Namespace* ns = parsed.getNamespace();
  check(ns->getKind() == Namespace::kPublic);
  if (ns->getURI() != nullptr) check(ns->getURI()->length() + parsed.getName()->length() <= name->length());

  bool threw = false;
  static_cast<void>(tryScript(
      core, [&] { static_cast<void>(toplevel->hasDefinition(env, name)); }, [&](Exception*) { threw = true; }));
  check(!threw);

  auto* context = new (rt.gc) PlayerCodeContext(rt.movie.get(), &rt.context, env);
  {
    const CodeContextFrame running(core, context);
    static_cast<void>(tryScript(
        core, [&] { static_cast<void>(toplevel->getDefinitionByName(name)); },
        [&](Exception* e) { check(isErrorObject(core, e)); }));
  }

  const std::string className(reinterpret_cast<const char*>(bytes.get()), std::size_t(length));
  SCharacter* character =
      (data[0] & 0x80) != 0 ? nullptr : reinterpret_cast<SCharacter*>(&rt.movie->characters[data[0]]);
  threw = false;
  static_cast<void>(tryScript(
      core, [&] { core->bindSymbolClass(rt.movie.get(), character, className.c_str()); },
      [&](Exception*) { threw = true; }));
  check(!threw);
  return 0;
}
