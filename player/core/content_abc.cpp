// player/core/content_abc.cpp: DoABC blocks of SWF content and SymbolClass
// links. A block is a 24-byte stub naming a block compiled into the
// executable (its methods run as compiled code), or a block without compiled
// code, which is loaded and verified for its declarations only: its methods
// raise VerifyError 1107 when called, so its entry script is never queued.
// A block is read into a staging domain under the movie's content domain and
// its methods are verified before any of its definitions becomes visible: a
// block that fails is reported and defines nothing.
#include "player/core/content_abc.h"

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "player/core/symbol_class_table.h"
#include "vm/core/abc_parser.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/class_closure.h"
#include "vm/core/domain.h"
#include "vm/core/domain_env.h"
#include "vm/core/method_env.h"
#include "vm/core/native_initializer.h"
#include "vm/core/pool_object.h"
#include "vm/core/profiler.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

PlayerScriptBufferImpl::PlayerScriptBufferImpl(const std::uint8_t* data, std::size_t length, DataBlockShare* share)
    : ScriptBufferImpl(data, length), m_share(share) {
  if (m_share != nullptr) m_share->take();
}

PlayerScriptBufferImpl::~PlayerScriptBufferImpl() {
  if (m_share != nullptr) m_share->drop();
  m_share = nullptr;
}

// One entry script waiting for runDeferredScripts.
struct DeferredEntryScript : Vxgc::GCObject {
  Vxgc::WriteBarrier<PlayerCodeContext> context;
  Vxgc::WriteBarrier<ScriptEnv> script;
  Vxgc::WriteBarrier<DeferredEntryScript> next;
};

namespace {

// Character types a symbol class may link to (0-7, 9, 10, 12 and 13).
constexpr std::uint32_t kLinkableCharacterTypes = 0x36FF;
constexpr std::int32_t kHighestLinkableType = 13;

bool isStub(const std::uint8_t* bytes, std::size_t length) {
  return length == AbcParser::kStubLength && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// Makes the staging domain's definitions those of the content domain (an
// earlier definition of a name wins, as within one domain).
void mergeDefinitions(const Domain* staging, Domain* content) {
  const MultinameHashtable& scripts = staging->namedScripts();
  for (std::uint32_t i = 0; (i = scripts.next(i)) != 0;) {
    const MultinameHashtable::Entry& e = scripts.entryAt(i - 1);
    if (content->findScript(e.name, e.ns) == nullptr)
      content->addNamedScript(e.name, e.ns, reinterpret_cast<MethodInfo*>(e.value));
  }
  const MultinameHashtable& traits = staging->namedTraits();
  for (std::uint32_t i = 0; (i = traits.next(i)) != 0;) {
    const MultinameHashtable::Entry& e = traits.entryAt(i - 1);
    if (content->findTraits(e.name, e.ns, false) == nullptr)
      content->addNamedTraits(e.name, e.ns, reinterpret_cast<Traits*>(e.value));
  }
}

}  // namespace

void PlayerDudCore::loadContentAbc(const std::uint8_t* bytes, std::size_t length, ScriptMovie* movie, bool runEntry) {
  PlayerToplevel* toplevel = createToplevel(movie);
  ScriptSecurityContext* securityContext = movie->scriptSecurityContext();
  DomainEnv* contentEnv = movie->contentEnv();
  Vxgc::GC* gc = getGC();
  static_cast<void>(tryScript(
      this,
      [&] {
        auto* buffer = new (gc, 0) PlayerScriptBufferImpl(bytes, length, movie->dataBlockShare());
        auto* context = new (gc) PlayerCodeContext(movie, securityContext, contentEnv);
        const CodeContextFrame frame(this, context);
        auto* staging = new (gc) Domain(this, contentEnv->domain());
        const bool compiled = isStub(bytes, length);
        PoolObject* pool;
        if (compiled) {
          pool = loadAbcBlock(this, buffer, toplevel, staging, nullptr, getDefaultAPI());
        } else {
          NativeInitializer noNatives(this, nullptr, 0, 0);
          pool = loadAbcBlock(this, buffer, toplevel, staging, &noNatives, getDefaultAPI());
        }
        ScriptEnv* entry = prepareVerifiedAbcScripts(pool, contentEnv, toplevel, context);
        mergeDefinitions(staging, contentEnv->domain());
        if (!compiled) {
          consoleWriteLine("An ABC block of content carries no compiled code: its definitions are loaded, its code "
                           "does not run.");
          return;
        }
        if (!runEntry) return;
        auto* record = new (gc) DeferredEntryScript;
        record->context = context;
        record->script = entry;
        if (m_deferredTail != nullptr) {
          m_deferredTail->next = record;
        } else {
          m_deferredHead = record;
        }
        m_deferredTail = record;
      },
      [&](Exception* e) { handleUncaughtException(e, securityContext, toplevel); }));
}

void PlayerDudCore::runDeferredScripts() {
  DeferredEntryScript* record = m_deferredHead;
  m_deferredHead = m_deferredTail = nullptr;
  for (; record != nullptr; record = record->next) {
    ScriptEnv* script = record->script;
    // A lookup of one of its definitions may have run it meanwhile.
    if (script->global() != nullptr) continue;
    // The profiler hears which movie's scripts run next.
    if (Profiler* profiler = this->profiler(); profiler != nullptr && profiler->profilingDataWanted) {
      PlayerCodeContext* context = record->context;
      ScriptMovie* movie = context != nullptr ? context->scriptPlayer() : nullptr;
      const char* url = movie != nullptr ? movie->scriptURL() : nullptr;
      profiler->currentMovie(url != nullptr ? url : "");
    }
    static_cast<void>(tryScript(
        this,
        [&] {
          static_cast<void>(script->initGlobal());
          static_cast<void>(script->run());
        },
        [&](Exception* e) { handleUncaughtException(e, nullptr, nullptr); }));
  }
}

std::uint32_t PlayerDudCore::deferredScriptCount() const {
  std::uint32_t count = 0;
  for (const DeferredEntryScript* r = m_deferredHead; r != nullptr; r = r->next) ++count;
  return count;
}

bool PlayerDudCore::bindSymbolClass(ScriptMovie* movie, SCharacter* character, const char* className) {
  PlayerToplevel* toplevel = createToplevel(movie);
  DomainEnv* contentEnv = movie->contentEnv();
  ScriptSecurityContext* securityContext = movie->scriptSecurityContext();
  SymbolClassTable* table = movie->symbolClassTable();
  if (table == nullptr) {
    table = movie->createSymbolClassTable(toplevel);
    static_cast<void>(toplevel->addScriptPlayer(movie));
  }
  return tryScript(
      this,
      [&] {
        String* name = newStringUTF8CString(className != nullptr ? className : "");
        ClassClosure* classObject = toplevel->getClassInDomain(contentEnv, name);
        if (character != nullptr) {
          const std::int32_t type = movie->characterType(character);
          if (type < 0 || type > kHighestLinkableType || ((kLinkableCharacterTypes >> type) & 1) == 0) {
            const char* url = movie->scriptURL();
            throwPlayerError(toplevel->playerClass(kInvalidSWFErrorClass), 2136,
                             newStringUTF8CString(url != nullptr ? url : ""));
          }
          table->bindClass(character, classObject);
          return;
        }
        // The movie's main timeline: a document class.
        if (!classObject->ivtable()->traits()->isSubtypeOf(toplevel->resolvePlayerClass(kSpriteClass)))
          throwPlayerError(toplevel->typeErrorClass(), 2023, name);
        if (SCharacter* root = movie->rootCharacter()) table->bindSymbol(root, classObject);
      },
      [&](Exception* e) { handleUncaughtException(e, securityContext, toplevel); });
}

}  // namespace zemplar

// ---- the counted data block ----

void SharedDataBlock::take() {
  if (m_count == nullptr) m_count = new std::int32_t(0);
  if (++*m_count == 1) *m_count = 2;
}

void SharedDataBlock::drop() {
  if (m_count != nullptr && --*m_count > 0) return;
  delete this;
}

SharedDataBlock::~SharedDataBlock() {
  if (m_freeBlock != nullptr) m_freeBlock(m_block);
  delete m_count;
}
