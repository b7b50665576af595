// player/core/player_script_core.h: PlayerScriptCore, the older script
// model's share of the player: its interned names, current security
// contexts, global objects, argument stacks, running action contexts,
// pending work (host command, deferred calls, URL streams, call depth) and
// the operations built on them: the SWF version rule, object access,
// deferred calls, function calls and member and variable lookup, and the
// collector hooks that keep what only the player's own stacks reference.
// The full player object builds on this share. The model's objects live above
// the player core: it reaches them through ScriptObjectBase and asks the
// model for what only the model knows (OlderScriptModel). Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "player/core/array_list.h"
#include "player/core/name_table.h"
#include "player/core/pending_work.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"
#include "player/core/script_stack.h"

class ASyncManager;
class ExternalCallback;
class ASyncOwner;
namespace zemplar {
class String;
}
class ActionList;
class CorePlayer;
class ScriptDomainState;
class ScriptSecurityContext;
class ScriptThread;

// One running action block: its function, arguments, registers, version
// and the enclosing context. A root, so its values stay reachable.
struct ActionContext : Vxgc::GCRoot {
  explicit ActionContext(Vxgc::GC* gc) : Vxgc::GCRoot(gc, this, sizeof(ActionContext)) {}
  // Drops the counted references of m_arguments and m_locals.
  ~ActionContext() override {
    m_arguments.release();
    m_locals.release();
  }
  ActionContext* m_enclosing = nullptr;
  std::uint8_t m_swfVersion = 0;
  bool m_plainLookup = false;  // slash syntax only: no clip-name rules, no prototype walk
  ScriptAtom m_function;       // the function object, or undefined
  ScriptAtom* m_args = nullptr;  // collected array (newAtomArray)
  std::int32_t m_argc = 0;
  ScriptAtom* m_registers = nullptr;  // collected array
  std::int32_t m_registerCount = 0;
  ScriptAtom m_arguments;  // the "arguments" value, built when first read (counted)
  ScriptAtom m_scope;      // the function's scope chain
  std::uint8_t m_constructMarker = 0;  // 2 construction, 1 call
  ScriptAtom m_locals;     // the local variable object (counted)
  ScriptThread* m_thread = nullptr;  // the target timeline
  // The display list's share: a second timeline the block refers to, the
  // block's own action list (the SWF player's) and its pending flag; a dying
  // timeline is forgotten by both (the SWF player's forgetObject).
  ScriptThread* m_secondThread = nullptr;
  ActionList* m_actions = nullptr;
  bool m_pending = false;
  // The block's scope list (a "with" or a function's closure), innermost
  // last: the handle of each entry's object, null for an entry that stands
  // for the global object. m_scopeCount 0: the block has none.
  static constexpr std::int32_t kMaxScopeEntries = 16;
  ScriptObjectStrongHandle* m_scopeList[kMaxScopeEntries] = {};
  std::int32_t m_scopeCount = 0;
};

// A shared object as the player's collector hooks see it.
class ScriptSharedObject {
 public:
  virtual ~ScriptSharedObject() = default;
  [[nodiscard]] virtual void* ownerObject() = 0;
  [[nodiscard]] virtual void* secondObject() { return nullptr; }
  virtual void release() = 0;
};

// What the player core asks of the older model, which lives above it. The
// defaults describe a player without movie clips.
// The shared-object code's side of the data objects of the older model
// (objects of kind 20 and objects linked to a shared object's data):
// deleting one of their members records the change for the shared object.
class SharedObjectDataHooks {
 public:
  virtual ~SharedObjectDataHooks() = default;
  // False when the member does not exist, or is not enumerated and holds
  // undefined; otherwise the change is recorded, an object value unlinked
  // from the shared objects, and the member deleted (or set undefined where
  // the shared object keeps deleted members).
  virtual bool deleteDataMember(ScriptObjectBase* object, const ScriptAtom& name) = 0;
  // A member of such an object took a value (previous: what it held): the
  // change is recorded, and object values are linked to or unlinked from
  // the shared objects that reach the object.
  virtual void dataMemberSet(ScriptObjectBase* object, const ScriptAtom& name, const ScriptAtom& previous,
                             const ScriptAtom& value) {}
};

// An object of the newer event model that stands for a sound object of the
// older model: the sound's ID3 announcements reach it as an "id3" event
// instead of the sound's "onID3" method. The peer is a collected object
// (eventPeerObject gives its start); the model holds it weakly, as the peer
// holds the sound.
class SoundEventPeer {
 public:
  [[nodiscard]] virtual const void* eventPeerObject() const = 0;
  virtual void dispatchID3Event() = 0;

 protected:
  ~SoundEventPeer() = default;
};

class OlderScriptModel {
 public:
  virtual ~OlderScriptModel() = default;
  // A plain object with the prototype (or null), and an array object.
  virtual ScriptObjectBase* createScriptObject(PlayerScriptCore& player, ScriptObjectBase* prototype) = 0;
  virtual ScriptObjectBase* createArrayObject(PlayerScriptCore& player) = 0;
  // The timeline's script object, made on first use; null when it has none.
  virtual ScriptObjectBase* clipObject(PlayerScriptCore& player, ScriptThread* thread) { return nullptr; }
  // The timeline's script object when one has been made; null otherwise.
  virtual ScriptObjectBase* findClipObject(PlayerScriptCore& player, ScriptThread* thread) { return nullptr; }
  // The movie (its own main timeline) now has its SWF version and security
  // context: an object made for it before takes both.
  virtual void movieIdentityKnown(PlayerScriptCore& player, ScriptThread* movie) {}
  // The timeline is being destroyed: its object, if any, stops standing for
  // it (a later timeline at the same address gets an object of its own).
  virtual void forgetThread(PlayerScriptCore& player, ScriptThread* thread) {}
  // Clip-name rules of a member lookup on a clip's object ("_global",
  // "_parent", "_root", "_level<n>", child instance names, built-in
  // properties): true with the value when the name is one of them.
  virtual bool clipMember(PlayerScriptCore& player, ScriptObjectBase* clip, const ScriptAtom& name, bool hasAccess,
                          ScriptAtom& out) {
    return false;
  }
  // A text field's scroll values for the variable a clip is bound to.
  virtual bool textFieldScroll(PlayerScriptCore& player, StringRep16* variable, bool maximum, std::int32_t& out) {
    return false;
  }
  // Gives an object without prototype the prototype of a global class.
  virtual void setProtoFromClassName(PlayerScriptCore& player, ScriptObjectBase* object, const char* className) {}
  // Whether the clip has a parent clip (root clips of levels have none).
  virtual bool clipHasParent(PlayerScriptCore& player, ScriptThread* clip) { return false; }
  // A property of a clip by its index (0-21 of the SWF format).
  virtual bool clipProperty(PlayerScriptCore& player, ScriptThread* thread, std::int32_t index, ScriptAtom& out) {
    return false;
  }
  // The scope objects of code running in the timeline, innermost first (the
  // player's default-scope object marks the end of the clip scopes).
  virtual void buildScopeList(PlayerScriptCore& player, ScriptThread* thread,
                              std::vector<ScriptObjectBase*>& out) {}
  virtual ScriptObjectBase* resolvePathFrom(PlayerScriptCore& player, ScriptObjectBase* start, const char* path,
                                            ScriptThread* thread) {
    return nullptr;
  }
  virtual ScriptThread* resolveThreadPath(PlayerScriptCore& player, ScriptThread* thread, const char* path) {
    return nullptr;
  }
  // A construction of a clip as an instance of a registered class: the
  // clip's construct event actions, then its initialisation object's
  // properties copied onto it.
  virtual void prepareClipConstruction(PlayerScriptCore& player, ScriptThread* thread, ScriptObjectBase* object) {}
  // Copies the enumerated own members of a clip's initialisation object
  // onto the script object of the timeline (clip properties such as "_x"
  // through the clip's property setters).
  virtual void copyInitObject(PlayerScriptCore& player, ScriptThread* thread, ScriptObjectBase* init) {}
  // The thread a script-defined function's code runs in, by the function's
  // SWF version (before 6: the clip of this, then thread, then the defining
  // clip; later: the defining clip).
  virtual ScriptThread* threadOfValue(PlayerScriptCore& player, const ScriptAtom& value) { return value.getThread(); }
  // Queues a script-defined function's body to run in the context; true when
  // the list will run, pop the context when its code ends and leave the
  // function's one result on the argument stack (a construction's result,
  // the new object, the call pushes itself). This system has no action
  // interpreter: without one the player pops the context at once and the call
  // answers undefined.
  virtual bool queueActions(PlayerScriptCore& player, ActionContext* context, const std::uint8_t* code,
                            std::uint32_t length) {
    return false;
  }
  // Whether queueActions can take a body at all (a model with an action
  // interpreter); without, no script-defined function ever runs.
  [[nodiscard]] virtual bool runsActions() const { return false; }
  // The stored value of a name in the table of built-in clip property
  // names ("_x" ...), 0 when absent.
  virtual std::int32_t builtinPropertyValue(PlayerScriptCore& player, const ScriptAtom& name) { return 0; }
  // A new native function object of the model's native table (ASnative):
  // method `index` of native class `classId`; null when the table has no
  // such class.
  virtual ScriptObjectBase* nativeFunction(PlayerScriptCore& player, std::int32_t classId, std::int32_t index) {
    return nullptr;
  }
  // The dispatcher of a class of the model's native table; null when the
  // table has no such class.
  virtual ScriptNativeHandler nativeDispatcher(std::uint32_t classId) { return nullptr; }
  // The clip's target path with the separator ('.' or '/'); false (out
  // empty) when it has none.
  virtual bool clipTargetPath(PlayerScriptCore& player, ScriptThread* clip, char separator, std::string& out) {
    return false;
  }
  // Builds the global object of the current security context's domain and
  // stores it there (PlayerScriptCore::setDomainGlobal). Runs at most once
  // per domain; the player guards against re-entry.
  virtual void buildGlobalObject(PlayerScriptCore& player) {}
  // Binds the script object of a newly constructed clip, button, text field
  // or video to its class (or sends its construct event when it has none).
  virtual void bindScriptClass(PlayerScriptCore& player, ScriptThread* timeline) {}
  // The text fields bound to the variables the player noted as changed
  // show their values; the noted names are then forgotten.
  virtual void refreshBoundTextFields(PlayerScriptCore& player) {}
  // Bytes of a sound file loading for a sound object of the model, for its
  // ID3 tags (mode 2 a piece, 3 the whole file, 4 the last 128 bytes).
  virtual void processSoundId3(PlayerScriptCore& player, ScriptObjectBase* sound, const std::uint8_t* bytes,
                               std::int32_t length, std::int32_t mode) {}
  // Makes the peer stand for the model's sound object (null: none does);
  // nothing for an object that is not a sound.
  virtual void setSoundEventPeer(PlayerScriptCore& player, ScriptObjectBase* sound, SoundEventPeer* peer) {}
  // The player asks its host to carry out a host command; 1 handled.
  virtual int handleHostCommand(PlayerScriptCore& player, const char* command, const char* args, bool flag) {
    return 1;
  }
  // ---- what the AMF0 codec of older values asks (api/net/amf) ----
  // The name a constructor was registered under (Object.registerClass), or
  // null when it carries none.
  [[nodiscard]] virtual const char* registeredClassName(ScriptObjectBase* constructor) { return nullptr; }
  // The constructor registered under the name in the class registry of the
  // player's current security context; null without a registry or entry.
  [[nodiscard]] virtual ScriptObjectBase* findRegisteredClass(PlayerScriptCore& player, const char* name) {
    return nullptr;
  }
  // An XML document's text (its ToString, a new UTF-8 copy freed with
  // Vxgc::systemFree), or null when the model has none to give.
  [[nodiscard]] virtual char* xmlDocumentText(PlayerScriptCore& player, ScriptObjectBase* document) {
    return nullptr;
  }
  // Parses the text into a node tree and makes the object an XML document
  // over it; without XML documents in the model the object stays as it is.
  virtual void attachXMLDocument(PlayerScriptCore& player, ScriptObjectBase* object, const char* text) {}
};

class PlayerScriptCore {
 public:
  // Lookup flags.
  static constexpr std::uint32_t kLookupResolve = 1;      // "__resolve" may supply missing names
  static constexpr std::uint32_t kLookupReportOwner = 2;  // report where a member was found
  static constexpr std::uint16_t kDefaultCallDepthLimit = 256;
  static constexpr std::int32_t kMaxDoLaterCalls = 2048;
  static constexpr std::int32_t kMaxGetterRecursion = 64;
  static constexpr std::int32_t kMaxPrototypeSteps = 256;
  static constexpr std::uint32_t kMaxAtomArray = 1073741823;

  PlayerScriptCore(Vxgc::GC* gc, OlderScriptModel* model);
  ~PlayerScriptCore();
  PlayerScriptCore(const PlayerScriptCore&) = delete;
  PlayerScriptCore& operator=(const PlayerScriptCore&) = delete;

  [[nodiscard]] Vxgc::GC* collector() const { return m_gc; }
  [[nodiscard]] OlderScriptModel* model() const { return m_model; }
  [[nodiscard]] NameTable& names() { return m_names; }
  // The full player this share belongs to; null for a share on its own.
  [[nodiscard]] CorePlayer* corePlayer() const { return m_corePlayer; }

  // ---- SWF version rule (name_table.cpp) ----
  // The running action block's version when it has one, else the root movie's, else 10.
  [[nodiscard]] std::int32_t getSwfVersion() const {
    if (m_currentActionContext != nullptr && m_currentActionContext->m_swfVersion != 0)
      return m_currentActionContext->m_swfVersion;
    return m_rootSwfVersion != 0 ? m_rootSwfVersion : 10;
  }
  [[nodiscard]] bool usesSwf8Rules() const;
  // Code of SWF 4 or lower runs: a current action context of such a
  // version (or one limited to slash syntax).
  [[nodiscard]] bool runsSwf4Code() const;
  // The version of the running code: the current action context's, 0 when
  // none runs (or it names none).
  [[nodiscard]] std::int32_t codeVersion() const;
  // The active movie is of SWF 7 or later: names compare case-sensitively,
  // undefined reads "undefined".
  [[nodiscard]] bool usesSwf7Rules() const { return m_activeMovieVersion >= 7; }
  void newStringAtom(ScriptAtom& out, const char* text);
  void newStringAtomForVersion(ScriptAtom& out, const char* text, std::int32_t version) {
    m_names.newStringAtomForVersion(out, text, version);
  }
  [[nodiscard]] std::int32_t eventHandlerIndex(const ScriptAtom& name);
  // The index of a built-in clip property ("_x" ...), -1 for other names.
  [[nodiscard]] std::int32_t builtinPropertyIndex(const ScriptAtom& name);
  // The interned name of an ActionScript 3 string (null or empty: the empty name).
  void internScriptString(ScriptAtom& out, zemplar::String* s);

  // ---- security contexts and objects (script_contexts.cpp) ----
  void setCurrentSecurityContext(ScriptSecurityContext* context);
  void setSecondSecurityContext(ScriptSecurityContext* context);
  [[nodiscard]] bool mayAccessObject(ScriptObjectBase* object, int mode);
  // Both decide by the context given, else the second current context,
  // else the context of the movie whose code runs.
  [[nodiscard]] bool contextForbidsLevels(ScriptSecurityContext* context);
  [[nodiscard]] ScriptThread* getContextRootClip(bool fallbackToRoot, ScriptSecurityContext* context);
  [[nodiscard]] void* getCurrentContextOwner() const;
  // The context's root clip (see getContextRootClip) and the clip an object
  // targets: the root, or, when there is no root or it has no parent, the
  // object's own clip.
  void getContextTargets(ScriptObjectBase* object, ScriptThread** outRoot, ScriptThread** outTarget,
                         ScriptSecurityContext* context, bool fallbackToRoot);
  [[nodiscard]] ScriptSecurityContext* getRootSecurityContext() const { return m_rootSecurityContext; }
  // Made on first use.
  // The external interface's state: whether the glue was offered, and the
  // registered callbacks (external_callbacks.h), which the player destroys
  // with itself.
  struct ExternalInterfaceGlobalData : Vxgc::GCObject {
    bool m_flag = false;  // the glue was offered to the host
    std::int32_t m_value = 0;
    PlayerScriptCore* m_player = nullptr;
    ExternalCallback* m_head = nullptr;
    ExternalCallback* m_replaced = nullptr;
  };
  ExternalInterfaceGlobalData* getExternalInterfaceData();
  // The state when it has been made, else null.
  [[nodiscard]] ExternalInterfaceGlobalData* findExternalInterfaceData() const { return m_externalInterfaceData; }
  // ---- global objects of the security domains (script_contexts.cpp) ----
  // The global object of the current context's domain; null without a
  // current context. With create, a domain without one gets it built first
  // (by the model; never while a build runs).
  ScriptObjectBase* getGlobalObject(bool create);
  // The domain's state, made (and listed) on first use with create; null
  // for a null context.
  ScriptDomainState* domainState(ScriptSecurityContext* context, bool create);
  // Stores the global object of the context's domain.
  void setDomainGlobal(ScriptSecurityContext* context, ScriptObjectBase* global);
  // Records a built-in constructor of the context's domain under its name
  // (the model does, as it builds the domain's global).
  void setDomainBuiltin(ScriptSecurityContext* context, const char* name, ScriptObjectBase* constructor);
  // The built-in constructor recorded under the name for the current
  // context's domain, whatever the global holds under that name now; with
  // create, a domain without a global gets it built first. Null when none.
  ScriptObjectBase* getDomainBuiltin(const char* name, bool create);
  // The domains' states in the order they were made.
  [[nodiscard]] const std::vector<std::unique_ptr<ScriptDomainState>>& domainStates() const { return m_domainStates; }
  // Releases every domain's global, class table and built-ins (teardown).
  void releaseDomainStates();
  // The current context may read the object's slots.
  [[nodiscard]] bool canReadObject(ScriptObjectBase* object);
  ScriptObjectBase* newScriptObject(ScriptObjectBase* prototype);
  ScriptObjectBase* newArrayObject();
  // A collected array of count values, all undefined.
  ScriptAtom* newAtomArray(std::uint32_t count);
  void makeArgumentsObject(ActionContext* context, ScriptAtom& out);
  void addNamedObject(ScriptObjectBase* object);
  void addSharedObject(ScriptSharedObject* shared) { m_sharedObjects.push_back(shared); }
  // Collector hooks.
  void presweep();
  void postsweep() {}
  void prereap();
  void postreap();
  void prereapObject(void* object);

  // ---- pending work (pending_work.cpp) ----
  [[nodiscard]] int pollDoActions();
  bool sendHostCommand(const char* command, const char* args, bool flag);
  void addDoLater(DoLaterNode* node);
  // Marks the queued interval completions of a target (the interval record)
  // cancelled; they stay queued and are dropped when the queue runs.
  void cancelDoLaterFor(const void* target);
  // Calls must wait (the settings manager or the actions manager holds the player).
  [[nodiscard]] bool callsMustWait() const;
  // Runs every uncancelled node once script may run again, deleting each;
  // nodes added meanwhile wait for the next run, and a run asked for by a
  // call of the run does nothing. Returns how many ran.
  std::int32_t runDoLaterQueue();
  void flushURLStreamQueue(URLStreamQueue& queue, bool discard);
  void pushActionContext(ActionContext* context);
  void popActionContext();
  void setCallDepth(std::uint32_t depth);
  void abortScripts();

  // ---- argument stack and deferred calls (script_stack.cpp) ----
  [[nodiscard]] ActionScriptStack& stack() { return *m_scriptStacks[0]; }
  void pushScriptArgument(const ScriptAtom& value);
  // The deferral branch of callFunction: true when the call was deferred.
  bool deferCall(ScriptObjectBase* thisObject, ScriptThread* thread, const ScriptAtom& function, std::int32_t argc,
                 bool isConstruct, ScriptObjectBase* functionObject, std::uint32_t lookupFlags);

  // ---- calls (function_call.cpp) ----
  // Whether a call of the function object answers undefined without running
  // anything any script could see, whatever it is given: it has no native
  // handler, and no definition or one the model cannot run. Every such call
  // leaves the same trace (a body that does not read marks the content
  // corrupt each time).
  [[nodiscard]] bool callRunsNothing(ScriptObjectBase* function) const;
  // Takes argc arguments off the argument stack and leaves exactly one result
  // there (undefined when nothing ran). 1 when a call was made, 0 when
  // nothing ran (aborted, not found, depth reached, deferred, corrupt).
  int callFunction(ScriptObjectBase* thisObject, ScriptThread* thread, const ScriptAtom* name, std::int32_t argc,
                   bool isConstruct, ScriptObjectBase* functionObject, std::uint32_t lookupFlags,
                   bool constructsClip = false);
  static void argumentsAccessor(NativeCallInfo& info);

  // ---- lookup (member_lookup.cpp) ----
  bool getMember(ScriptObjectBase* object, const ScriptAtom& name, ScriptAtom& out, std::uint32_t lookupFlags,
                 ScriptObjectBase** owner);
  bool getMemberByName(ScriptObjectBase* object, const char* name, ScriptAtom& out, std::uint32_t lookupFlags,
                       ScriptObjectBase** owner);
  // getMember's answer when that lookup would find the member stored as a
  // plain value, or would find no member at all (out undefined): no
  // forwarding, every object on the way readable, no getter, no clip or
  // text-field member on the way. Such a lookup runs no script and changes
  // nothing. False (out undefined) in every other case.
  bool findPlainMember(ScriptObjectBase* object, const ScriptAtom& name, ScriptAtom& out);
  bool getVariable(ScriptThread* thread, const ScriptAtom& name, ScriptAtom& out, ScriptObjectBase** owner,
                   std::uint32_t lookupFlags);
  bool getProperty(ScriptThread* thread, std::int32_t index, ScriptAtom& out);

  // ---- state ----
  ScriptSecurityContext* m_currentSecurityContext = nullptr;
  ScriptSecurityContext* m_secondSecurityContext = nullptr;
  RCScriptAtom m_globalAtoms[2];
  std::unique_ptr<ActionScriptStack> m_scriptStacks[2];
  ActionContext* m_currentActionContext = nullptr;
  std::uint16_t m_actionNesting = 0;
  std::uint16_t m_callDepth = 0;
  std::uint16_t m_callDepthLimit = kDefaultCallDepthLimit;
  bool m_scriptsAborted = false;
  bool m_corruptContent = false;
  std::uint8_t m_securityTraceFlags[2] = {0, 0};
  std::uint8_t m_getterSuppressed = 0;
  // The root movie: its version (0: none loaded), its SWF 8 rules and its root clip.
  std::int32_t m_rootSwfVersion = 0;
  bool m_rootUsesSwf8Rules = true;
  ScriptThread* m_rootClip = nullptr;
  ScriptSecurityContext* m_rootSecurityContext = nullptr;
  // The movie whose code runs (an identity), its version (0: none) and its
  // security context (null: none, or no movie runs).
  const void* m_activeMovie = nullptr;
  std::int32_t m_activeMovieVersion = 0;
  ScriptSecurityContext* m_activeMovieContext = nullptr;
  // The movie whose code executes (an identity; StrictModeManager switches
  // it with the active movie), null when none.
  const void* m_executingMovie = nullptr;
  // Host command waiting for the next frame.
  std::unique_ptr<DoActionsManager> m_actionsManager;
  bool m_hostCommandPending = false;
  char* m_pendingCommand = nullptr;
  char* m_pendingCommandArgs = nullptr;
  ArrayList m_doLaterQueue;
  bool m_runningDoLater = false;
  URLStreamQueue m_urlStreamQueue;
  ASyncManager* m_asyncManager = nullptr;  // the globals' (null: no streams start)
  ASyncOwner* m_asyncOwner = nullptr;      // the player as the manager knows it
  // The settings manager, when the player has one: its state word.
  bool m_hasSettingsManager = false;
  std::uint32_t m_settingsManagerState = 0;
  // A global object is being built, by the builder timeline (null outside
  // a build).
  bool m_buildingGlobals = false;
  ScriptThread* m_globalBuilder = nullptr;
  // Inherited-handler mode: an object of the older model stored an event
  // handler name, so event bits are computed through prototypes until the
  // frame step refreshes the timelines' bits.
  bool m_inheritedEventFlags = false;
  // Set by the shared-object code while it runs; null: deleting members of
  // data objects records nothing.
  SharedObjectDataHooks* m_sharedObjectData = nullptr;
  // Calls whose script-defined function queued its actions (the model's
  // queueActions accepted them); callers compare it before and after a call.
  std::uint32_t m_queuedActionCalls = 0;
  // The two accessor functions of "arguments" (getter method 0, setter 1).
  RCScriptAtom m_argumentsAccessors[2];
  // Interned names the older model looks up often, made once per core.
  struct Names {
    ScriptAtom prototype, constructor, constructorInternal, proto, resolve, callee, caller, arguments, thisName,
        superName, length, scroll, maxscroll, global, empty;
  } m_name;

 private:
  class GCInterface;
  bool findFunction(ScriptObjectBase* thisObject, ScriptThread* thread, const ScriptAtom* name,
                    std::uint32_t lookupFlags, ScriptAtom& function, ScriptAtom& thisValue);
  void dropArguments(std::int32_t argc);
  // The arguments dropped and undefined pushed as the result; 0.
  int callWithoutRunning(std::int32_t argc);
  int callNative(ScriptObjectBase* function, ScriptObjectBase* thisObject, ScriptThread* thread, std::int32_t argc,
                 bool isConstruct, ScriptObjectBase* constructed);
  int callScriptFunction(ScriptObjectBase* function, ScriptObjectBase* thisObject, const ScriptAtom& thisValue,
                         ScriptThread* thread, std::int32_t argc, bool isConstruct, ScriptObjectBase* constructed);
  bool slotVisible(const ScriptSlot& slot) const;
  void pinValues(bool pin);

  friend class CorePlayer;
  Vxgc::GC* m_gc;
  OlderScriptModel* m_model;
  CorePlayer* m_corePlayer = nullptr;
  NameTable m_names;
  std::vector<std::unique_ptr<ScriptDomainState>> m_domainStates;
  std::unique_ptr<GCInterface> m_gcInterface;
  std::vector<ScriptObjectBase*> m_namedObjects;  // each holds a counted reference
  std::vector<ScriptSharedObject*> m_sharedObjects;
  ExternalInterfaceGlobalData* m_externalInterfaceData = nullptr;
  Vxgc::GCRoot* m_valueRoots[4] = {};  // m_name, m_globalAtoms, m_argumentsAccessors, m_externalInterfaceData
};

// Makes a security context the player's current one for a scope and restores
// the previous one on every way out.
class CurrentSecurityContextScope {
 public:
  CurrentSecurityContextScope(PlayerScriptCore& player, ScriptSecurityContext* context)
      : m_player(player), m_saved(player.m_currentSecurityContext) {
    player.setCurrentSecurityContext(context);
  }
  // The context that created the object (null for a null object).
  CurrentSecurityContextScope(PlayerScriptCore& player, ScriptObjectBase* object)
      : CurrentSecurityContextScope(player, object != nullptr ? object->getSecurityContext() : nullptr) {}
  ~CurrentSecurityContextScope() { m_player.setCurrentSecurityContext(m_saved); }
  CurrentSecurityContextScope(const CurrentSecurityContextScope&) = delete;
  CurrentSecurityContextScope& operator=(const CurrentSecurityContextScope&) = delete;

 private:
  PlayerScriptCore& m_player;
  ScriptSecurityContext* m_saved;
};
