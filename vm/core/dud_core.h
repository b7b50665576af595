// vm/core/dud_core.h: zemplar::DudCore, the virtual machine instance: its
// collector, the constant strings and the public namespace, the string and
// namespace intern tables, the API-version tables, the run-time
// configuration and lookup caches, the console writer, the hooks a host
// overrides (default API, interrupts, stack overflow, error texts, language
// row), and every operation on atoms (creation, ECMAScript conversions,
// equality, comparison, type tests, message texts and the atom barriers).
//
// The core is a root over its own memory, so its pointer fields are scanned
// without barriers; its string and namespace fields are counted (RCPtr). The
// intern tables count their entries but are not roots: before every sweep
// the core's presweep drops the entries the marker did not reach. Make a
// core with new on a collector the calling thread holds (Vxgc::GCAutoEnter).
#pragma once

#include <atomic>
#include <cstdint>

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "vm/core/atom.h"
#include "vm/core/code_writer.h"
#include "vm/core/core_abc_state.h"
#include "vm/core/exception_frame.h"
#include "vm/core/intern_tables.h"
#include "vm/core/list.h"
#include "vm/core/output_stream.h"
#include "vm/core/builtin_type_table.h"
#include "vm/core/traits.h"
#include "vm/core/vm_error.h"

namespace zemplar {

class AbcEnv;
class ClassClosure;
class CodeContext;
class Debugger;
class DomainEnv;
class E4XServices;
class Exception;
struct ExceptionHandler;
struct HandlerTable;
class E4XNode;
class HeapHashtable;
class MethodEnv;
class MethodInfo;
class PoolObject;
class Profiler;
class Sampler;
class ScriptEnv;
class Multiname;
class Namespace;
class NamespaceSet;
class QCache;
class ScriptObject;
class String;
class Toplevel;
class VTable;

class DudCore : public Vxgc::GCRoot, public VerifyQueue {
 public:
  // The constant strings, in the core's order.
  enum ConstantString : std::uint32_t {
    kConstructor,
    kEmpty,
    kTrue,
    kFalse,
    kUndefined,
    kNull,
    kToString,
    kToLocaleString,
    kValueOf,
    kLength,
    kObject,
    kFunction,
    kXml,
    kBoolean,
    kNumber,
    kString,
    kUri,
    kPrefix,
    kGlobal,
    kCallee,
    kNeedsDxns,
    kStar,
    kVersion,
    kAnonymous,
    kConstantStringCount
  };

  // Sizes of the three lookup caches; 0 makes a cache unbounded.
  struct CacheSizes {
    std::uint16_t bindings = 32;
    std::uint16_t metadata = 1;
    std::uint16_t methods = 32;
  };

  // Bits of verboseFlags.
  static constexpr std::uint32_t kVerboseParse = 0x02;
  static constexpr std::uint32_t kVerboseVerify = 0x04;
  static constexpr std::uint32_t kVerboseTraits = 0x20;

  // The run-time configuration bytes; the meaning of all but one is decided
  // by the code that reads them.
  static constexpr std::uint32_t kConfigurationByteCount = 11;
  static constexpr std::uint32_t kHostConfigurationByte = 6;  // the host sets it to 1
  static constexpr std::uint32_t kVerifyEveryMethodByte = 7;

  explicit DudCore(Vxgc::GC* gc);
  ~DudCore() override;
  DudCore(const DudCore&) = delete;
  DudCore& operator=(const DudCore&) = delete;

  [[nodiscard]] Vxgc::GC* getGC() const { return m_gc; }

  // ---- host hooks (a host's subclass overrides these) ----
  // The debugger, profiler and sampler the builtin load installs: no
  // debugger and no profiler in the base (a host overrides them); the
  // sampler, made only for a core with a debugger, is a plain Sampler.
  [[nodiscard]] virtual Debugger* createDebugger() { return nullptr; }
  [[nodiscard]] virtual Profiler* createProfiler() { return nullptr; }
  [[nodiscard]] virtual Sampler* createSampler();
  // Before every sweep: drops dead intern-table entries and lets the
  // sampler keep its objects. An override must call the base.
  virtual void presweep();
  virtual void postsweep() {}
  // A try region opens with no enclosing one (exception_frame.h); the host
  // recomputes its stack limit here. No work in the base.
  virtual void outermostTryHook() {}
  // The API bit of the running content. The base answers the newest
  // configured version (1 before configureAPIs).
  [[nodiscard]] virtual std::uint32_t getDefaultAPI();
  // A pending interrupt of the given kind reached a stack check (env: the
  // innermost running method, null when none); raises and does not return.
  // The base raises Error 1502 (script time-out), or 1503 for kind 2
  // (termination); a host raises its own errors.
  virtual void interrupt(MethodEnv* env, std::int32_t kind);
  // The stack ran below its limit; never returns. The base raises Error 1023
  // through the running code's toplevel.
  [[noreturn]] virtual void stackOverflow(MethodEnv* env);
  // "Error #" and the id; with a debugger attached also ": " and the message
  // text of the id's row.
  [[nodiscard]] virtual String* getErrorMessage(std::int32_t id);
  // The row of the message tables; the base keeps 0 once asked.
  [[nodiscard]] virtual std::int32_t selectLanguage();

  // ---- configuration ----
  void setConsoleStream(OutputStream* stream) { m_console.setStream(stream); }
  [[nodiscard]] PrintWriter& console() { return m_console; }
  // Flushes each cache and gives it its new size (0: unbounded).
  void setCacheSize(const CacheSizes& sizes);
  [[nodiscard]] QCache* bindingsCache() const { return m_bindingsCache; }
  [[nodiscard]] QCache* metadataCache() const { return m_metadataCache; }
  [[nodiscard]] QCache* methodsCache() const { return m_methodsCache; }
  [[nodiscard]] std::uint32_t verboseFlags() const { return m_verboseFlags; }
  void setVerboseFlags(std::uint32_t flags) { m_verboseFlags = flags; }
  [[nodiscard]] std::int32_t runmode() const { return m_runmode; }
  void setRunmode(std::int32_t mode) { m_runmode = mode; }
  [[nodiscard]] std::uint8_t configurationByte(std::uint32_t index) const { return m_config[index]; }
  void setConfigurationByte(std::uint32_t index, std::uint8_t value) { m_config[index] = value; }
  [[nodiscard]] bool verifyEveryMethod() const { return m_config[kVerifyEveryMethodByte] != 0; }
  [[nodiscard]] bool recordMethodNames() const { return m_recordMethodNames; }
  void setRecordMethodNames(bool on) { m_recordMethodNames = on; }
  [[nodiscard]] bool vectorMethodNames() const { return m_vectorMethodNames; }
  void setVectorMethodNames(bool on) { m_vectorMethodNames = on; }
  [[nodiscard]] std::int32_t languageIndex() const { return m_languageIndex; }
  void setLanguageIndex(std::int32_t index) { m_languageIndex = index; }
  [[nodiscard]] Debugger* debugger() const { return m_debugger; }
  void setDebugger(Debugger* debugger) { m_debugger = debugger; }
  [[nodiscard]] Profiler* profiler() const { return m_profiler; }
  void setProfiler(Profiler* profiler) { m_profiler = profiler; }
  [[nodiscard]] Sampler* sampler() const { return m_sampler; }
  void setSampler(Sampler* sampler) { m_sampler = sampler; }
  [[nodiscard]] bool notifyCaughtExceptions() const { return m_notifyCaughtExceptions; }
  void setNotifyCaughtExceptions(bool on) { m_notifyCaughtExceptions = on; }

  // ---- stack limit and interrupts (dud_core_frames.cpp) ----
  // The stack limit is the lowest stack address running code may reach; the
  // interrupt kind and the effective limit may be set from another thread
  // (the host's watchdog), the rest only on the core's thread.
  // Stores the host's limit; it becomes the effective one unless an
  // interrupt is pending (which keeps the next stack check failing).
  void setStackBoundary(std::uintptr_t limit);
  // Stores the kind (non-zero) and makes the next stack check fail, so the
  // running code meets it at its next check.
  void setPendingInterrupt(std::int32_t kind);
  // Withdraws a pending interrupt of this kind (one of another kind stays):
  // the next stack check measures the stack again, unless another request
  // came meanwhile.
  void withdrawInterrupt(std::int32_t kind);
  [[nodiscard]] std::int32_t pendingInterrupt() const { return m_pendingInterrupt.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uintptr_t stackLimit() const { return m_stackLimit.load(std::memory_order_relaxed); }
  void setStackLimit(std::uintptr_t limit) { m_stackLimit.store(limit, std::memory_order_relaxed); }
  [[nodiscard]] std::uintptr_t configuredStackLimit() const { return m_configuredStackLimit; }
  // The lowest address of the stack the limit was measured on (0: any).
  // A position below it lies on another thread's stack, which the limit
  // does not describe: checks there pass.
  void setStackFloor(std::uintptr_t floor) { m_stackFloor.store(floor, std::memory_order_relaxed); }
  [[nodiscard]] std::uintptr_t stackFloor() const { return m_stackFloor.load(std::memory_order_relaxed); }
  // True when a frame at this stack position lies below the limit (or an
  // interrupt is pending) on the stack the limit was measured on.
  // Checks pass while a failed check raises its error: building the error
  // runs compiled code whose own checks would fail again without end.
  [[nodiscard]] bool stackExhaustedAt(std::uintptr_t position) const {
    return m_raisingStackError == 0 && position < stackLimit() && position >= stackFloor();
  }
  // The thread's toplevel of native code running without a method frame
  // (the regular-expression engine), or null.
  static void setCurrentCore(Toplevel* toplevel);
  [[nodiscard]] static Toplevel* currentToplevel();
  // The stack check of native code without a method frame: nothing when the
  // thread has no toplevel registered or the stack is above its core's
  // limit; otherwise signalStackOverflow. Raises, never returns, on failure.
  static void stackCheck();
  // The stack check of code that knows its toplevel: compiled methods at
  // their frame entry and natives that recurse on script data (join of a
  // self-containing array, copies and serialisations of nested values).
  // Nothing while the stack is above the limit; otherwise
  // signalStackOverflow, which raises Error 1023 (or a pending interrupt)
  // through that toplevel when no method frame tells another.
  void checkStack(Toplevel* toplevel);
  // A stack check failed: a pending interrupt is cleared (the configured
  // limit becomes the effective one again) and delivered through interrupt();
  // then stackOverflow(). Both raise through the innermost method's toplevel,
  // or the given one while no method runs and no native toplevel is
  // registered. Never returns.
  [[noreturn]] void signalStackOverflow(Toplevel* toplevel);

  // ---- code contexts (dud_core_frames.cpp) ----
  // The code context of the running code: the innermost code-context frame
  // with a context, or the ABC environment's of the innermost method whose
  // pool is not builtin; null when none.
  [[nodiscard]] CodeContext* codeContext() const;
  // The code context of the code that made an object: the ABC environment's
  // of its vtable's initialiser; null for null, for functions, for catch and
  // activation scopes, and when the object has no such environment.
  [[nodiscard]] CodeContext* codeContextOf(ScriptObject* object) const;
  // The object is a Function (false for null).
  [[nodiscard]] bool isCallableObject(ScriptObject* object) const;
  // A function's code context (getFunctionCodeContext); null otherwise.
  [[nodiscard]] static CodeContext* functionCodeContext(ScriptObject* object);

  // ---- strings the core shares ----
  [[nodiscard]] String* constantString(ConstantString which) const { return m_constantStrings[which]; }
  // Null until construction has made it; string creators test it first.
  [[nodiscard]] String* emptyString() const { return m_emptyString; }
  // The one-unit string of a code below 128 (null during start-up).
  [[nodiscard]] String* singleCharString(std::uint32_t code) const {
    return m_singleCharStrings[code];
  }
  // "false" or "true" by a boolean atom.
  [[nodiscard]] String* booleanString(Atom booleanAtom) const {
    return m_falseTrueStrings[booleanAtom >> 3];
  }
  [[nodiscard]] Namespace* publicNamespace() const { return m_publicNamespace; }

  // ---- string creation (not interned) ----
  // Copies of Latin-1 bytes (length -1: NUL-terminated), of UTF-16 units
  // (automatic width, not strict) and a string over constant Latin-1 text.
  [[nodiscard]] String* newStringLatin1(const char* bytes, std::int32_t length = -1);
  [[nodiscard]] String* newStringUTF16(const char16_t* units, std::int32_t count);
  [[nodiscard]] String* newConstantStringLatin1(const char* text);
  // Decoded UTF-8; null when strict and the bytes are not valid.
  [[nodiscard]] String* newStringUTF8(const std::uint8_t* bytes, std::int32_t length, bool strict = false);
  // A C string's UTF-8 text; null gives the empty string.
  [[nodiscard]] String* newStringUTF8CString(const char* text);
  // UTF-16 units in native order or (nativeOrder false) byte-swapped;
  // count -1: up to a zero unit. No units or none counted: the empty string.
  [[nodiscard]] String* newStringEndianUTF16(bool nativeOrder, const char16_t* units, std::int32_t count,
                                             bool strict = false);

  // ---- interning: one string object per text ----
  [[nodiscard]] String* internString(String* s);
  [[nodiscard]] String* internStringAtom(Atom stringAtom);
  // Raw texts are looked up first; a string is made only when absent.
  [[nodiscard]] String* internStringLatin1(const char* bytes, std::int32_t length = -1);
  [[nodiscard]] String* internStringUTF16(const char16_t* units, std::int32_t count = -1);
  // Null when strict and the bytes are not valid UTF-8.
  [[nodiscard]] String* internStringUTF8(const std::uint8_t* bytes, std::int32_t length, bool strict = true);
  // As internStringUTF8 (strict), but a new ASCII string is made over the
  // bytes without copying them: the bytes must stay until every such string
  // is detached from them (String::detachFromRange) or gone. Other texts are
  // decoded into a copy.
  [[nodiscard]] String* internStringUTF8OverBytes(const std::uint8_t* bytes, std::int32_t length);
  // A static string over the constant bytes, interned.
  [[nodiscard]] String* internConstantString(const char* text);
  [[nodiscard]] String* internInt(std::int32_t value);
  [[nodiscard]] String* internUint(std::uint32_t value);
  [[nodiscard]] String* internDouble(double value);
  // The property-name form of any value.
  [[nodiscard]] String* internAtom(Atom a);
  // The interned string of a strict UTF-8 text, or null when it is not
  // interned (or not valid UTF-8). Never inserts.
  [[nodiscard]] String* findInternedUTF8(const std::uint8_t* bytes, std::int32_t length);
  // The interned string of a NUL-terminated Latin-1 text, or null. Never
  // inserts.
  [[nodiscard]] String* findInternedLatin1(const char* text);
  // The table's namespace with the same URI, kind and API bits, entering ns
  // when absent; a namespace without a prefix comes back unchanged.
  [[nodiscard]] Namespace* internNamespace(Namespace* ns);
  [[nodiscard]] const StringInternTable& stringTable() const { return m_strings; }
  [[nodiscard]] const NamespaceInternTable& namespaceTable() const { return m_namespaces; }

  // ---- namespaces (namespace_creation.cpp) ----
  // Not interned. Prefix: the empty string for an empty URI, else undefined.
  // API bits are kept only for a public namespace with a versioned URI.
  [[nodiscard]] Namespace* newNamespace(String* uri, std::uint32_t kind, std::uint32_t apiBits = 0);
  // The one-argument Namespace conversion of a value.
  [[nodiscard]] Namespace* newNamespaceFromAtom(Atom uri, std::uint32_t kind);
  // The two-argument form; null for a non-empty prefix with an empty URI.
  [[nodiscard]] Namespace* newNamespaceFromPrefix(Atom prefix, Atom uri, std::uint32_t kind);
  // The value's string is an XML NCName (false for words up to 4).
  [[nodiscard]] bool isXmlNCName(Atom a);
  // The interned public namespace of ns's URI with exactly apiBits, for a
  // public namespace with a versioned URI; ns itself otherwise.
  [[nodiscard]] Namespace* versionedNamespaceFor(Namespace* ns, std::uint32_t apiBits);

  // ---- API versions (api_versions.cpp) ----
  // The host's tables, kept by reference: the URI list sorted ascending by
  // byte value, one compatibility entry per API bit position.
  void configureAPIs(std::int32_t firstVersion, std::int32_t count, std::int32_t uriCount,
                     const char* const* uris, const std::uint32_t* compatibility);
  [[nodiscard]] std::int32_t apiFirstVersion() const { return m_apiFirst; }
  [[nodiscard]] std::int32_t apiCount() const { return m_apiCount; }
  [[nodiscard]] std::uint32_t currentApi() const { return m_currentApi; }
  [[nodiscard]] NamespaceSet* versionedPublicNamespaces() const { return m_versionedPublic; }
  [[nodiscard]] bool uriIsVersioned(const String* uri) const;
  [[nodiscard]] bool isVersionedPublicURI(std::uint32_t kind, const String* uri) const {
    return kind == 0 && uriIsVersioned(uri);
  }
  // The API bit of a URI's marker unit, 0 when it has none of a configured version.
  [[nodiscard]] std::uint32_t apiFromMarker(const String* uri) const;
  [[nodiscard]] static bool hasAPIMarker(const String* uri);
  [[nodiscard]] String* internURIWithoutMarker(String* uri);
  [[nodiscard]] std::uint32_t apiBitForVersion(std::int32_t version) const {
    return 1u << (version - m_apiFirst);
  }
  [[nodiscard]] std::uint32_t compatibleAPIBits(std::uint32_t apiBit) const;
  [[nodiscard]] Namespace* getPublicNamespace(std::uint32_t apiBit) const;
  [[nodiscard]] Namespace* getPublicNamespace() const { return getPublicNamespace(m_currentApi); }
  // The API bits of the running code; without method frames the default API.
  [[nodiscard]] std::uint32_t getAPI();
  [[nodiscard]] Namespace* findPublicNamespace() { return getPublicNamespace(getAPI()); }

  // ---- errors and diagnostic text (dud_core_errors.cpp) ----
  // Fills the message of id with the texts and throws it; never returns.
  [[noreturn]] void throwErrorV(ErrorKind kind, std::int32_t id, String* text1 = nullptr,
                                String* text2 = nullptr, String* text3 = nullptr);
  // Bisection over count (id, message number) pairs sorted by id; the row's
  // text decoded from UTF-8, or null when the id is absent.
  [[nodiscard]] String* lookupMessage(std::int32_t id, const MessageIndexEntry* index,
                                      const char* const* row, std::int32_t count);
  // Message text of a multiname (mode 1); the empty string for null.
  [[nodiscard]] String* multinameToString(const Multiname* name);
  [[nodiscard]] String* escapeElementValue(String* s, bool trim);
  [[nodiscard]] String* escapeAttributeValue(Atom value);
  // E4X ToXMLString of any value.
  [[nodiscard]] String* toXMLString(Atom value);

  // The text of a type in messages: "*" for none; "class " and the
  // instance type for a class side; the namespace URI and "." when it is not
  // empty; the name, or "(null)".
  [[nodiscard]] String* traitsToString(const Traits* t);
  // The method's name for messages; the empty string for none.
  [[nodiscard]] String* methodNameToString(MethodInfo* method);

  // ---- scripts and toplevels (dud_core_scripts.cpp) ----
  // A new toplevel for an ABC environment (a host makes its own subclass).
  [[nodiscard]] virtual Toplevel* createToplevel(AbcEnv* abcEnv);
  // Prepares every script of a pool: a domain environment over the builtin
  // domain when none is given, the ABC environment, and the toplevel when
  // `toplevel` is null (stored there and in the domain environment); the
  // other scripts get their vtables and environments and export their
  // definitions. Returns the main (last) script's environment. VerifyError
  // 1047 for a pool without scripts.
  ScriptEnv* prepareAbcScripts(PoolObject* pool, DomainEnv* domainEnv, Toplevel*& toplevel,
                               CodeContext* codeContext);
  // prepareAbcScripts, then the main script's initialiser with the global
  // object as its receiver, inside a try region; returns its result. When the
  // toplevel existed before, the main environment's global object is made
  // first. An exception is thrown on after the region is closed.
  Atom runAbcBlock(PoolObject* pool, DomainEnv* domainEnv, Toplevel*& toplevel, CodeContext* codeContext);
  // prepareAbcScripts for a block that arrives as content, under an existing
  // toplevel: every script is set up, every method reachable from the
  // scripts is verified, and only then are the definitions exported. A
  // block that fails verification exports nothing and leaves nothing queued
  // for verification; its error is thrown on.
  ScriptEnv* prepareVerifiedAbcScripts(PoolObject* pool, DomainEnv* domainEnv, Toplevel* toplevel,
                                       CodeContext* codeContext);
  // The environment of one script: its vtable, scope chain and script
  // environment, its definitions exported, its initialiser set up.
  ScriptEnv* setUpScript(Toplevel* toplevel, AbcEnv* abcEnv, Traits* scriptTraits);
  // setUpScript without the export.
  ScriptEnv* setUpScriptEnvironment(Toplevel* toplevel, AbcEnv* abcEnv, Traits* scriptTraits);
  // Prepares an initialiser to run: its activation traits get their compiled
  // initialiser and are resolved, then its declaring traits' signatures.
  void setUpInitializer(Toplevel* toplevel, MethodInfo* method);
  // Enters every named binding of the script traits in the ABC environment's
  // private scripts (private namespaces) or its domain environment's.
  void exportDefinitions(Traits* scriptTraits, ScriptEnv* env);
  // A plain script object of the vtable (a non-zero capacity: the dynamic
  // table made at once, its array inside the object's own allocation).
  [[nodiscard]] ScriptObject* createObject(VTable* vtable, ScriptObject* prototype, std::int32_t capacity = 0);
  // A new RegExp of the class for the pattern (null: the empty pattern) and
  // the flag letters (null: none), as `new RegExp(pattern, options)` makes it.
  [[nodiscard]] ScriptObject* createRegExp(ClassClosure* regexpClass, String* pattern, String* options);

  // ---- live pools (dud_core_pools.cpp) ----
  // Enters a pool in the list of live pools (the pool's constructor calls
  // it); the answer is the pool's weak reference. Before each sweep a pool
  // the marker did not reach lets its strings go and leaves the list.
  Vxgc::GCWeakRef* addLivePool(PoolObject* pool);
  [[nodiscard]] std::uint32_t livePoolCount() const;
  // Changes whenever a domain or pool enters a named traits or a pool gets
  // another domain: a type name resolved while it holds resolves the same.
  [[nodiscard]] std::uint64_t namedTraitsEpoch() const { return m_namedTraitsEpoch; }
  void noteNamedTraitsChanged() { ++m_namedTraitsEpoch; }

  // ---- early verification (dud_core_pools.cpp) ----
  // Queues a method that is neither verified nor queued.
  void queueMethodForVerify(MethodInfo* method) override;
  // Queues a traits unless it is an interface or queued already.
  void queueTraitsForVerify(Traits* traits) override;
  // Verifies what is queued, in passes, until a pass verifies nothing: each
  // queued traits is resolved and queues its initialiser and methods; then
  // the queued methods are verified (those with ABC code by the verifier,
  // which queues what their code creates), except those (other than
  // initialisers) whose declaring scope is not known yet, which stay queued.
  void verifyQueued(Toplevel* toplevel, AbcEnv* abcEnv);
  [[nodiscard]] std::uint32_t pendingVerifyMethodCount() const { return m_pendingVerifyMethods.length(); }
  [[nodiscard]] std::uint32_t pendingVerifyTraitsCount() const { return m_pendingVerifyTraits.length(); }
  // Drops everything queued for verification (after a block was refused:
  // what is left unverified is verified on its first call, if ever).
  void discardVerifyQueues();
  // The default XML namespace of the running code: the public namespace
  // without method frames, else the innermost frame's; null when none.
  [[nodiscard]] Namespace* findDefaultXmlNamespace();

  // ---- builtin types and E4X ----
  [[nodiscard]] Traits* builtinTraits(BuiltinType type) const { return m_builtinTypes.instanceType(type); }
  void setBuiltinTraits(BuiltinType type, Traits* traits) { m_builtinTypes.setInstanceType(type, traits); }
  // The builtin types with the class types and empty scope type chains.
  [[nodiscard]] BuiltinTypeTable& builtinTypes() { return m_builtinTypes; }
  [[nodiscard]] const BuiltinTypeTable& builtinTypes() const { return m_builtinTypes; }
  void setE4XServices(E4XServices* services) { m_e4x = services; }

  // ---- frames and exceptions of the running code (exception_frame.h) ----
  [[nodiscard]] CoreFrames& frames() { return m_frames; }
  [[nodiscard]] const CoreFrames& frames() const { return m_frames; }
  // The first record of the method's handler table whose range [from, to)
  // holds the code position and whose type accepts the thrown value; null
  // when none does, when the method has no table, and for an exception that
  // may not be caught. With any verbose flag the console gets
  // "enter <method> catch <type>".
  [[nodiscard]] const ExceptionHandler* findCatchHandler(MethodInfo* method, std::int32_t position,
                                                         Exception* exception);
  // ---- loaded blocks (core_abc_state.h, builtin_loader.h) ----
  [[nodiscard]] CoreAbcState& abc() { return m_abc; }
  [[nodiscard]] E4XServices* e4xServices() const { return m_e4x; }
  // The XML parser's entity table, made on its first use.
  [[nodiscard]] HeapHashtable* xmlEntityTable() const { return m_xmlEntityTable; }
  void setXmlEntityTable(HeapHashtable* table) { m_xmlEntityTable = table; }

  // ---- creation of atoms ----
  [[nodiscard]] Atom intToAtom(std::int32_t value);
  [[nodiscard]] Atom uintToAtom(std::uint32_t value);
  // An integer atom for integral values in the 29-bit range other than -0;
  // a new double box otherwise.
  [[nodiscard]] Atom doubleToAtom(double value);
  // Numbers unchanged; nulls 0, undefined NaN, booleans 0/1; others
  // through toNumber.
  [[nodiscard]] Atom toNumericAtom(Atom a);
  [[nodiscard]] Atom nanAtom() const { return m_nanNumberAtom; }
  // A new double box (never an integer atom).
  [[nodiscard]] Atom allocDouble(double value);

  // ---- conversions ----
  [[nodiscard]] double toNumber(Atom a);
  [[nodiscard]] std::int32_t toInt32(Atom a);
  [[nodiscard]] std::uint32_t toUint32(Atom a) { return std::uint32_t(toInt32(a)); }
  // ECMAScript ToInt32: modulo 2^32, NaN and infinities 0.
  [[nodiscard]] static std::int32_t doubleToInt32(double d);
  [[nodiscard]] bool toBoolean(Atom a) const;
  [[nodiscard]] Atom toBooleanAtom(Atom a) const { return atom::fromBoolean(toBoolean(a)); }
  [[nodiscard]] Atom toPrimitive(Atom a);
  [[nodiscard]] String* atomToString(Atom a);
  // Null for nulls and undefined.
  [[nodiscard]] String* toStringOrNull(Atom a);
  [[nodiscard]] String* typeOf(Atom a);
  // a followed by b; a null operand counts as "null".
  [[nodiscard]] String* concatStrings(String* a, String* b);
  [[nodiscard]] String* intToString(std::int32_t value);
  [[nodiscard]] String* uintToString(std::uint32_t value);
  // Lower-case hexadecimal, no prefix.
  [[nodiscard]] String* intToHexString(std::uint32_t value);
  // The number text of a double (shortest form).
  [[nodiscard]] String* doubleToString(double value);
  // True and the index when the string is an array index (cached in it).
  [[nodiscard]] static bool getIndexFromString(String* s, std::uint32_t& index);

  // ---- operators (atom_operators.cpp) ----
  // The + operator: integers added with overflow into a Number, numbers
  // added; XML and XMLList values concatenated into an XMLList; a String or
  // Date operand (or a String primitive of an object) concatenates the
  // String conversions; anything else adds the numbers of the primitives.
  [[nodiscard]] Atom add(Atom left, Atom right);
  // The coercion of a value to a type (null: *): kinds that already
  // satisfy the type return at once, the rest go to Toplevel::coerce.
  [[nodiscard]] static Atom coerce(DudCore* core, Atom a, const Traits* t, Toplevel* toplevel);

  // ---- comparison and type tests ----
  // ==, === and <, as boolean atoms (compare: undefined when either side is NaN).
  [[nodiscard]] Atom equals(Atom a, Atom b);
  [[nodiscard]] Atom strictEquals(Atom a, Atom b);
  [[nodiscard]] Atom compare(Atom a, Atom b);
  // The `is` test; a null traits (*) accepts everything.
  [[nodiscard]] bool istype(Atom a, const Traits* t) const;
  [[nodiscard]] static bool isBuiltinTypeObject(Atom a, BuiltinType type);
  [[nodiscard]] static bool isBuiltinTypeMask(Atom a, std::uint32_t mask);
  [[nodiscard]] static ScriptObject* asXML(Atom a);
  [[nodiscard]] static ScriptObject* asXMLList(Atom a);
  [[nodiscard]] static ScriptObject* asQName(Atom a);
  [[nodiscard]] E4XNode* xmlNodeOf(Atom a) const;
  [[nodiscard]] static bool isDictionaryObject(Atom a);

  // ---- types ----
  // The shared empty secondary-supertype list of types without interfaces.
  [[nodiscard]] Traits** emptyTypeList() const { return m_emptyTypeList; }
  // A vtable for traits in toplevel (VTable::create).
  [[nodiscard]] VTable* createVTable(Traits* traits, VTable* base, Toplevel* toplevel);

  // ---- text for diagnostics ----
  // Texts that content can read name objects by number, never by address:
  // a fresh number, and the number of an object (assigned on first use,
  // kept while the object lives).
  [[nodiscard]] std::uint32_t nextDiagnosticNumber() { return ++m_diagnosticNumbers; }
  [[nodiscard]] std::uint32_t objectNumber(Atom object);
  [[nodiscard]] String* formatAtom(Atom a);
  [[nodiscard]] String* toErrorString(Atom a) { return formatAtom(a); }

  // ---- barriers: every store of an atom into collected memory ----
  // Releases the old value, counts the new one, applies the marking barrier
  // to the container (when the new value points into the heap), stores.
  static void atomWriteBarrier(Vxgc::GC* gc, const void* container, Atom* field, Atom value);
  // The same for a field known to hold nothing counted.
  static void atomWriteBarrierInit(Vxgc::GC* gc, const void* container, Atom* field, Atom value);
  // Releases the field's reference and stores 0.
  static void clearAtomField(Atom* field);
  static void clearAtoms(Atom* atoms, std::uint32_t count);

 private:
  // One node of the list of live pools: a root over itself, so the weak
  // reference stays while the node does.
  class LivePoolNode : public Vxgc::GCRoot {
   public:
    LivePoolNode(Vxgc::GC* gc, Vxgc::GCWeakRef* pool, LivePoolNode* next) : GCRoot(gc), next(next), pool(pool) {}
    LivePoolNode* next;
    Vxgc::GCWeakRef* pool;
  };

  // Forwards the collector's sweep notices to the core.
  class GCInterface : public Vxgc::GCCallback {
   public:
    explicit GCInterface(Vxgc::GC* gc) : GCCallback(gc) {}
    void presweep() override {
      if (core != nullptr) core->presweep();
    }
    void postsweep() override {
      if (core != nullptr) core->postsweep();
    }
    DudCore* core = nullptr;
  };

  [[nodiscard]] Atom equalsSameKind(Atom a, Atom b);
  // Stores s in the string table's slot (empty or deleted).
  String* enterString(std::uint32_t slot, String* s);
  // internStringUTF8, with an ASCII string made over the bytes when overBytes.
  String* internUTF8(const std::uint8_t* bytes, std::int32_t length, bool strict, bool overBytes);

  // Drops the live pools the marker did not reach (presweep).
  void sweepLivePools();

  PrintWriter m_console;
  Vxgc::GC* m_gc;
  Debugger* m_debugger = nullptr;
  Profiler* m_profiler = nullptr;
  Sampler* m_sampler = nullptr;
  std::int32_t m_languageIndex = -1;
  bool m_notifyCaughtExceptions = false;
  bool m_recordMethodNames = true;
  bool m_vectorMethodNames = true;
  QCache* m_bindingsCache = nullptr;
  QCache* m_metadataCache = nullptr;
  QCache* m_methodsCache = nullptr;
  std::uint32_t m_verboseFlags = 0;
  std::int32_t m_runmode = 0;
  std::uint8_t m_config[kConfigurationByteCount] = {1, 1, 0, 1, 5, 0, 0, 0, 0, 0, 0};
  List<MethodInfo*, LIST_GCObjects> m_pendingVerifyMethods;
  List<Traits*, LIST_GCObjects> m_pendingVerifyTraits;
  LivePoolNode* m_livePools = nullptr;
  std::uint64_t m_namedTraitsEpoch = 0;
  std::atomic<std::uintptr_t> m_stackLimit{0};
  std::uintptr_t m_configuredStackLimit = 0;
  std::atomic<std::uintptr_t> m_stackFloor{0};
  std::int32_t m_raisingStackError = 0;  // signalStackOverflow calls under way
  std::atomic<std::int32_t> m_pendingInterrupt{0};
  E4XServices* m_e4x = nullptr;
  Vxgc::RCPtr<String> m_falseTrueStrings[2];
  BuiltinTypeTable m_builtinTypes;
  Vxgc::RCPtr<Namespace> m_publicNamespace;
  Vxgc::RCPtr<String> m_constantStrings[kConstantStringCount];
  Atom m_nanNumberAtom = 0;
  Vxgc::RCPtr<String> m_singleCharStrings[128];
  Vxgc::RCPtr<String> m_emptyString;
  HeapHashtable* m_xmlEntityTable = nullptr;
  HeapHashtable* m_objectNumbers = nullptr;  // weak keys: object -> integer atom
  std::uint32_t m_diagnosticNumbers = 0;
  Traits** m_emptyTypeList = nullptr;
  StringInternTable m_strings;
  NamespaceInternTable m_namespaces;
  // API tables (set by configureAPIs).
  std::int32_t m_apiFirst = 0;
  std::int32_t m_apiCount = 0;
  std::int32_t m_uriCount = 0;
  const char* const* m_uris = nullptr;
  const std::uint32_t* m_compatibility = nullptr;
  std::uint32_t m_currentApi = 1;
  NamespaceSet* m_versionedPublic = nullptr;
  GCInterface m_sweepCallback;
  CoreFrames m_frames;
  CoreAbcState m_abc;
};

// Toplevel::coerce, for the fast path below (toplevel.h is not included here).
[[nodiscard]] Atom coerceSlowPath(Toplevel* toplevel, Atom a, const Traits* type);

// Builtin types a value of each atom kind satisfies unchanged (nulls count
// as kind 0).
inline constexpr std::uint32_t kTypesSatisfiedByKind[8] = {
    builtinTypeBit(BuiltinType::Null),
    builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Object) | builtinTypeBit(BuiltinType::String),
    builtinTypeBit(BuiltinType::Namespace) | builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Void),
    builtinTypeBit(BuiltinType::Boolean) | builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Number) | builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Number) | builtinTypeBit(BuiltinType::Object),
};

inline Atom DudCore::coerce(DudCore* core, Atom a, const Traits* t, Toplevel* toplevel) {
  if (t == nullptr) return a;
  switch (t->builtinType()) {
    case BuiltinType::Boolean: return atom::is(a, AtomKind::Boolean) ? a : core->toBooleanAtom(a);
    case BuiltinType::Int: return atom::is(a, AtomKind::Integer) ? a : core->intToAtom(core->toInt32(a));
    case BuiltinType::Uint:
      return atom::is(a, AtomKind::Integer) && atom::toInteger(a) >= 0 ? a : core->uintToAtom(core->toUint32(a));
    case BuiltinType::Number: return atom::is(a, AtomKind::Double) ? a : core->toNumericAtom(a);
    case BuiltinType::Object: return a == atom::kUndefined ? atom::kNullObject : a;
    default: {
      const std::uint32_t kind = atom::isNull(a) ? 0 : std::uint32_t(atom::kind(a));
      if ((kTypesSatisfiedByKind[kind] & builtinTypeBit(t->builtinType())) != 0) return a;
      return coerceSlowPath(toplevel, a, t);
    }
  }
}

}  // namespace zemplar
