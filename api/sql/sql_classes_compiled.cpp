// api/sql/sql_classes_compiled.cpp: the compiled halves of
// sprax.data.SQLConnection and sprax.data.SQLStatement: the argument and
// state checks, the texts of transactions and savepoints (names quoted as
// identifiers), the generated savepoint names, and the calls of the natives
// (sql_connection_object.h).
#include <string>

#include "api/sql/sql_connection_object.h"
#include "api/sql/sql_operations.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::ByteArrayObject;
using zemplar::MethodEnv;
using zemplar::ResponderObject;
using zemplar::ScriptObject;
using zemplar::SQLConnectionObject;
using zemplar::SQLStatementObject;
using zemplar::String;

namespace {

// Checks script calls on a connection or statement before natives do the engine work, so a refused
// call ends in a script error and starts nothing. The usual path is null receiver, state,
// arguments, SQL text, then one internal call, and the order decides which error a doubly wrong
// call reports. Connection methods share `_allowCommitRollback`, which begin and setSavepoint set
// and commit, rollback and close clear, and `_savepoints`, a stack of generated names. A statement
// keeps `_sql`, `_params` and `_finalize` between calls; execute needs a text and an open
// connection, and next needs a running execution.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
// Indices for `playerClass`. loadSchema compares its class argument with these four.
constexpr std::uint32_t kIndexSchemaClass = 238;
constexpr std::uint32_t kTableSchemaClass = 240;
constexpr std::uint32_t kTriggerSchemaClass = 242;
constexpr std::uint32_t kViewSchemaClass = 314;

// Error ids for `throwPlayerError`. The id does not fix the error class: the call site does,
// through illegalOperation, argumentError or checkApplicationSandbox.
constexpr std::int32_t kAlreadyOpen = 3101;
constexpr std::int32_t kInvalidDatabaseName = 3102;
constexpr std::int32_t kInTransaction = 3103;
constexpr std::int32_t kNotConnected = 3104;
constexpr std::int32_t kNoTransaction = 3105;
constexpr std::int32_t kTextWhileExecuting = 3106;
constexpr std::int32_t kNotExecuting = 3107;
constexpr std::int32_t kNoText = 3108;
constexpr std::int32_t kNoConnection = 3109;
constexpr std::int32_t kAlreadyExecuting = 3110;
constexpr std::int32_t kInvalidSchemaType = 3111;
constexpr std::int32_t kInvalidLockType = 3112;
constexpr std::int32_t kInvalidKeyLength = 3140;
constexpr std::int32_t kInvalidKeyUse = 3141;
constexpr std::int32_t kNotApplicationSandbox = 3205;
constexpr std::int32_t kNullParam = 2007;

// Both casts are unchecked: they hold only while these methods run under a player toplevel and a
// player core.
zemplar::PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }
zemplar::PlayerDudCore* coreOf(MethodEnv* env) { return static_cast<zemplar::PlayerDudCore*>(env->core()); }

// Hands the receiver back so the test can wrap its first use, as in `checked(env,
// self)->get_connected()`. Once it has run in a method, later lines use `self` directly.
template <typename T>
T* checked(MethodEnv* env, T* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// Being `[[noreturn]]`, it lets the checks below stand as plain statements: whatever follows one
// may rely on the condition it tested.
[[noreturn]] void illegalOperation(MethodEnv* env, std::int32_t id, String* arg = nullptr) {
  coreOf(env)->throwPlayerError(toplevelOf(env)->playerClass(kIllegalOperationErrorClass), id, arg);
}

[[noreturn]] void argumentError(MethodEnv* env, std::int32_t id, String* arg = nullptr) {
  coreOf(env)->throwPlayerError(toplevelOf(env)->argumentErrorClass(), id, arg);
}

// SecurityError 3205 for code outside the application sandbox.
void checkApplicationSandbox(MethodEnv* env) {
  ::ScriptSecurityContext* context = toplevelOf(env)->getCurrentSecurityContext();
  // Without a current security context the call is refused as well, so only a context known to be
  // the application sandbox passes.
  if (context == nullptr || context->sandboxType() != ::ScriptSecurityContext::kApplication)
    coreOf(env)->throwPlayerError(toplevelOf(env)->securityErrorClass(), kNotApplicationSandbox);
}

void checkConnected(MethodEnv* env, SQLConnectionObject* self) {
  if (!self->get_connected()) illegalOperation(env, kNotConnected);
}

void checkNotInTransaction(MethodEnv* env, SQLConnectionObject* self) {
  if (self->get_inTransaction()) illegalOperation(env, kInTransaction);
}

void checkTransactionActive(MethodEnv* env, SQLConnectionObject* self) {
  // Either condition is enough. The flag lets commit follow begin at once, even while a queued
  // begin has not yet opened the transaction; the native state covers a transaction the flag does
  // not know of.
  if (self->m_slots._allowCommitRollback == 0 && !self->get_inTransaction()) illegalOperation(env, kNoTransaction);
}

// A key must be 16 bytes and name a file, not an in-memory database.
void checkKey(MethodEnv* env, ByteArrayObject* key, bool nullReference) {
  // A null key means none was given and passes at once, so a null reference is an error only
  // together with a key. reencrypt, which needs a key, tests for null itself.
  if (key == nullptr) return;
  // Length comes first: a 5-byte key with a null reference reports 3140, a 16-byte key with a null
  // reference 3141.
  if (key->get_length() != 16) argumentError(env, kInvalidKeyLength);
  if (nullReference) argumentError(env, kInvalidKeyUse);
}

// Copies the bytes out, since the temporary view ends with this function. The explicit length
// keeps a zero character inside the text from cutting it short.
std::string utf8Of(String* s) {
  const zemplar::TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

String* stringOf(MethodEnv* env, const std::string& text) {
  return coreOf(env)->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

// Address of a slot by its byte offset, for the `aotStoreSlot` helpers, which also take the owning
// object. The string, array and atom slots here are written that way; plain flags are assigned
// directly.
void* slotOf(ScriptObject* self, std::size_t offset) { return reinterpret_cast<char*>(self) + offset; }

void setAllowCommitRollback(SQLConnectionObject* self, bool value) { self->m_slots._allowCommitRollback = value; }

// The savepoint name the statement uses: a generated one (remembered) when
// none is given and `create` is set, the most recent generated one
// (forgotten) when none is given otherwise, else the given one, which must
// not be empty (ArgumentError 3141).
std::string savepointName(MethodEnv* env, SQLConnectionObject* self, String* name, bool create) {
  // A given name bypasses the stack: it is neither remembered nor removed from it.
  if (name != nullptr) {
    if (name->length() == 0) argumentError(env, kInvalidKeyUse);
    return utf8Of(name);
  }
  zemplar::ArrayObject* names = self->m_slots._savepoints;
  if (create) {
    // The array is made on first need, so a connection that only uses its own names keeps this
    // slot null.
    if (names == nullptr) {
      names = toplevelOf(env)->newArray(0);
      zemplar::aotStoreSlotArray(env, slotOf(self, offset::sprax_data_SQLConnection_p__savepoints), self, names);
    }
    // The number is the count of names remembered now: the first is `$kyn_sp$0`, the next
    // `$kyn_sp$1`. After one pop the length is 1 again and `$kyn_sp$1` is made anew.
    const std::string made = "$kyn_sp$" + std::to_string(names->getLength());
    Atom value = stringOf(env, made)->toAtom();
    names->push(&value, 1);
    return made;
  }
  // With no generated name left the answer is an empty string, not an error.
  if (names == nullptr || names->getLength() == 0) return {};
  return utf8Of(coreOf(env)->atomToString(names->pop()));
}

// The receiver sits in `argv[0]` and is not counted, so the count is 0 for a constructor call
// without arguments.
Atom newObject(MethodEnv* env) {
  zemplar::ClassClosure* objectClass = toplevelOf(env)->objectClass();
  Atom argv[1] = {objectClass->toAtom()};
  return objectClass->construct(0, argv);
}

// Only these three event types depend on row-change notification; a null type is none of them.
bool isUpdateType(String* type) {
  return type != nullptr && (type->equalsLatin1("update") || type->equalsLatin1("insert") ||
                             type->equalsLatin1("delete"));
}

}  // namespace

// ---- SQLConnection ----

void sprax_data_SQLConnection::iinit(MethodEnv* env, SQLConnectionObject* self) {
  // A named local, so the frame lasts until the method returns or throws. The methods of both
  // classes open one before doing anything else.
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // Runs after the base constructor, so a refused `new` throws out of an object whose base part is
  // already built.
  checkApplicationSandbox(env);
}

void sprax_data_SQLConnection::set_cacheSize(MethodEnv* env, SQLConnectionObject* self, std::uint32_t value) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  // The cache size can change only between transactions, and the connection must be open for that
  // question to be asked.
  checkNotInTransaction(env, self);
  self->internalSetCacheSize(value);
}

String* sprax_data_SQLConnection::get_columnNameStyle(MethodEnv* env, SQLConnectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  // A closed connection has no style to ask for and answers "default"; the setter, by contrast,
  // throws 3104.
  if (checked(env, self)->get_connected()) return self->internalGetColumnNameStyle();
  return zemplar::compiled::text(env, "default");
}

void sprax_data_SQLConnection::set_columnNameStyle(MethodEnv* env, SQLConnectionObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  self->internalSetColumnNameStyle(value);
}

double sprax_data_SQLConnection::get_lastInsertRowID(MethodEnv* env, SQLConnectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Answers 0 on a closed connection instead of throwing. The id travels as a double, so integers
  // above 2^53 are not all exact.
  return checked(env, self)->get_connected() ? self->internalGetLastInsertRowID() : 0;
}

void sprax_data_SQLConnection::addEventListener(MethodEnv* env, SQLConnectionObject* self, String* type,
                                                zemplar::FunctionObject* listener, bool useCapture,
                                                std::int32_t priority, bool useWeakReference) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self)->scriptAddEventListener(type, listener, useCapture, priority, useWeakReference);
  // Asked after the add, so notification is registered only when a listener for the type is really
  // present.
  if (isUpdateType(type) && self->hasEventListener(type)) self->registerUpdateNotification();
}

void sprax_data_SQLConnection::removeEventListener(MethodEnv* env, SQLConnectionObject* self, String* type,
                                                   zemplar::FunctionObject* listener, bool useCapture) {
  const zemplar::CompiledFrame frame(env);
  // Must come before the removal: once the last listener is gone `hasEventListener` answers false
  // and the unregistration would be skipped.
  if (isUpdateType(type) && checked(env, self)->hasEventListener(type)) self->unregisterUpdateNotification();
  checked(env, self)->scriptRemoveEventListener(type, listener, useCapture);
}

void sprax_data_SQLConnection::open(MethodEnv* env, SQLConnectionObject* self, Atom reference, String* openMode,
                                    bool autoCompact, std::int32_t pageSize, ByteArrayObject* encryptionKey) {
  const zemplar::CompiledFrame frame(env);
  if (checked(env, self)->get_connected()) illegalOperation(env, kAlreadyOpen);
  // Undefined counts as null here, so a key with either is refused before the native open runs.
  checkKey(env, encryptionKey, zemplar::atom::isNullOrUndefined(reference));
  self->internalOpen(reference, openMode, autoCompact, pageSize, encryptionKey);
}

void sprax_data_SQLConnection::openAsync(MethodEnv* env, SQLConnectionObject* self, Atom reference,
                                         String* openMode, ResponderObject* responder, bool autoCompact,
                                         std::int32_t pageSize, ByteArrayObject* encryptionKey) {
  const zemplar::CompiledFrame frame(env);
  if (checked(env, self)->get_connected()) illegalOperation(env, kAlreadyOpen);
  // Key errors are thrown in the call itself and do not go to the responder, although the opening
  // is asynchronous.
  checkKey(env, encryptionKey, zemplar::atom::isNullOrUndefined(reference));
  self->internalOpenAsync(reference, openMode, responder, autoCompact, pageSize, encryptionKey);
}

void sprax_data_SQLConnection::begin(MethodEnv* env, SQLConnectionObject* self, String* option,
                                     ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  // Inside an open transaction no second begin is sent: the option is not examined and the
  // responder is not passed on. Only the flag below is set.
  if (!self->get_inTransaction()) {
    // The lock types are compared exactly: "EXCLUSIVE" is refused.
    if (option != nullptr && !option->equalsLatin1("deferred") && !option->equalsLatin1("exclusive") &&
        !option->equalsLatin1("immediate"))
      argumentError(env, kInvalidLockType);
    // "immediate" gives `begin immediate;` and a null option gives `begin ;`. The option can be
    // joined in unquoted because only the three listed words get this far.
    const std::string sql = "begin " + (option != nullptr ? utf8Of(option) : std::string()) + ";";
    self->internalBegin(stringOf(env, sql), responder);
  }
  // Reached only if the native call did not throw, so a begin that fails in the call leaves the
  // flag as it was.
  setAllowCommitRollback(self, true);
}

void sprax_data_SQLConnection::commit(MethodEnv* env, SQLConnectionObject* self, ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkTransactionActive(env, self);
  // Cleared before the native call, so a second commit is refused unless the connection still
  // reports a transaction, and the flag stays cleared even if the call throws.
  setAllowCommitRollback(self, false);
  self->internalCommit(responder);
}

void sprax_data_SQLConnection::rollback(MethodEnv* env, SQLConnectionObject* self, ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkTransactionActive(env, self);
  // Same order as in commit: the permission is used up before the native call is made.
  setAllowCommitRollback(self, false);
  self->internalRollback(responder);
}

void sprax_data_SQLConnection::setSavepoint(MethodEnv* env, SQLConnectionObject* self, String* name,
                                            ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  // Passing true makes and remembers a name when none is given. That happens before the native
  // call, so the name is on the stack even if the call then throws.
  const std::string sql = sqlwork::savepointStatement("savepoint", savepointName(env, self, name, true));
  self->internalSetSavepoint(stringOf(env, sql), responder);
  // A savepoint permits a later commit or rollback without a begin, since SQLite opens a
  // transaction for a savepoint set outside one.
  setAllowCommitRollback(self, true);
}

void sprax_data_SQLConnection::releaseSavepoint(MethodEnv* env, SQLConnectionObject* self, String* name,
                                                ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkTransactionActive(env, self);
  // Passing false takes the newest generated name off the stack: after two unnamed savepoints, an
  // unnamed release uses `$kyn_sp$1` and leaves `$kyn_sp$0`. `_allowCommitRollback` is not
  // touched, so a commit can still follow.
  const std::string sql = sqlwork::savepointStatement("release savepoint", savepointName(env, self, name, false));
  self->internalReleaseSavepoint(stringOf(env, sql), responder);
}

void sprax_data_SQLConnection::rollbackToSavepoint(MethodEnv* env, SQLConnectionObject* self, String* name,
                                                   ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkTransactionActive(env, self);
  // Resolves the name as releaseSavepoint does, so an unnamed call here also removes the newest
  // generated name from the stack.
  const std::string sql = sqlwork::savepointStatement("rollback to", savepointName(env, self, name, false));
  self->internalRollbackSavepoint(stringOf(env, sql), responder);
}

void sprax_data_SQLConnection::attach(MethodEnv* env, SQLConnectionObject* self, String* name, Atom reference,
                                      ResponderObject* responder, ByteArrayObject* encryptionKey) {
  const zemplar::CompiledFrame frame(env);
  // The name is tested before the receiver and the connection, so an empty name reports 3102 even
  // on a closed connection.
  if (name == nullptr || name->length() == 0) argumentError(env, kInvalidDatabaseName);
  checkConnected(env, checked(env, self));
  checkNotInTransaction(env, self);
  checkKey(env, encryptionKey, zemplar::atom::isNullOrUndefined(reference));
  self->internalAttach(name, reference, responder, encryptionKey);
}

void sprax_data_SQLConnection::detach(MethodEnv* env, SQLConnectionObject* self, String* name,
                                      ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  if (name == nullptr || name->length() == 0) argumentError(env, kInvalidDatabaseName);
  checkConnected(env, checked(env, self));
  checkNotInTransaction(env, self);
  self->internalDetach(name, responder);
}

void sprax_data_SQLConnection::analyze(MethodEnv* env, SQLConnectionObject* self, String* resourceName,
                                       ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  // No transaction check here, unlike deanalyze and compact: analyzing is allowed inside a
  // transaction. A null `resourceName` is passed on as it is.
  self->internalAnalyze(resourceName, responder);
}

void sprax_data_SQLConnection::deanalyze(MethodEnv* env, SQLConnectionObject* self, ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkNotInTransaction(env, self);
  self->internalDeanalyze(responder);
}

void sprax_data_SQLConnection::compact(MethodEnv* env, SQLConnectionObject* self, ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkNotInTransaction(env, self);
  self->internalClean(responder);
}

void sprax_data_SQLConnection::cancel(MethodEnv* env, SQLConnectionObject* self, ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  self->internalCancel(responder);
}

void sprax_data_SQLConnection::close(MethodEnv* env, SQLConnectionObject* self, ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  // There is no connected check, so closing a closed connection does not throw here. The flag is
  // cleared first so that it cannot carry over to the next database opened on this object.
  setAllowCommitRollback(checked(env, self), false);
  self->internalClose(responder);
}

void sprax_data_SQLConnection::reencrypt(MethodEnv* env, SQLConnectionObject* self, ByteArrayObject* newKey,
                                         ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  checkNotInTransaction(env, self);
  // The flag is false because no reference is involved: the key is for the database already open.
  // A null key passes this check and is refused on the next line with 2007, which names the
  // parameter.
  checkKey(env, newKey, false);
  if (newKey == nullptr) argumentError(env, kNullParam, zemplar::compiled::text(env, "newEncryptionKey"));
  self->internalRekey(newKey, responder);
}

void sprax_data_SQLConnection::loadSchema(MethodEnv* env, SQLConnectionObject* self, zemplar::ClassClosure* type,
                                          String* name, String* database, bool includeColumnSchema,
                                          ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  checkConnected(env, checked(env, self));
  zemplar::PlayerToplevel* top = toplevelOf(env);
  const char* typeText = nullptr;
  if (type != nullptr) {
    // Compared by identity, so a subclass of a schema class is refused with 3111. A null type
    // skips the comparison and reaches the native as null.
    if (type == top->playerClass(kIndexSchemaClass)) typeText = "index";
    else if (type == top->playerClass(kTableSchemaClass)) typeText = "table";
    else if (type == top->playerClass(kTriggerSchemaClass)) typeText = "trigger";
    else if (type == top->playerClass(kViewSchemaClass)) typeText = "view";
    else argumentError(env, kInvalidSchemaType);
  }
  self->internalLoadSchema(typeText != nullptr ? zemplar::compiled::text(env, typeText) : nullptr, name, database,
                           includeColumnSchema, responder);
}

// ---- SQLStatement ----

namespace {

// What execute needs, in the order reported: a text that is not empty (3108), a connection (3109),
// and that connection open (3104).
void checkAllowed(MethodEnv* env, SQLStatementObject* self) {
  String* sql = self->m_slots._sql;
  if (sql == nullptr || sql->length() == 0) illegalOperation(env, kNoText);
  SQLConnectionObject* connection = self->get_sqlConnection();
  if (connection == nullptr) illegalOperation(env, kNoConnection);
  if (!connection->get_connected()) illegalOperation(env, kNotConnected);
}

}  // namespace

void sprax_data_SQLStatement::iinit(MethodEnv* env, SQLStatementObject* self) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  // Both slots are filled before the base constructor runs, so a new statement starts with an
  // empty text and an empty parameter object, not null.
  zemplar::aotStoreSlotStr(env, slotOf(self, offset::sprax_data_SQLStatement_p__sql), self,
                           coreOf(env)->emptyString());
  zemplar::aotStoreSlotAtom(env, slotOf(self, offset::sprax_data_SQLStatement_p__params), self,
                            newObject(env));
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  checkApplicationSandbox(env);
}

bool sprax_data_SQLStatement::get_executing(MethodEnv* env, SQLStatementObject* self) {
  const zemplar::CompiledFrame frame(env);
  return checked(env, self)->isExecuting();
}

Atom sprax_data_SQLStatement::get_parameters(MethodEnv* env, SQLStatementObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Hands out the stored object, not a copy: values the script sets on it are what execute passes
  // on.
  return checked(env, self)->m_slots._params;
}

String* sprax_data_SQLStatement::get_text(MethodEnv* env, SQLStatementObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The stored text may differ from the assigned one: carriage returns are replaced, and execute
  // may have added a semicolon.
  return checked(env, self)->m_slots._sql;
}

void sprax_data_SQLStatement::set_text(MethodEnv* env, SQLStatementObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  String* current = checked(env, self)->m_slots._sql;
  // An unchanged text returns before the executing check, so assigning the same text during a run
  // does not throw and the prepared statement is kept. The second condition covers null assigned
  // over null.
  if (String::equals(value, current) || (value == nullptr && current == nullptr)) return;
  if (self->isExecuting()) illegalOperation(env, kTextWhileExecuting);
  // Records that the engine statement was prepared from the old text; execute passes this on so
  // that it can be dropped.
  self->m_slots._finalize = self->get_prepared() ? 1 : 0;
  String* stored = value;
  if (value != nullptr) {
    // Carriage returns become line feeds.
    const zemplar::TempUtf16String units(value);
    std::u16string text(units.c_str(), std::size_t(units.length()));
    // A new string is made only when needed; otherwise the assigned one is stored. Each carriage
    // return is replaced on its own, so CR LF becomes two line feeds and the length stays the
    // same.
    if (text.find(u'\r') != std::u16string::npos) {
      for (char16_t& c : text)
        if (c == u'\r') c = u'\n';
      stored = coreOf(env)->newStringUTF16(text.data(), std::int32_t(text.size()));
    }
  }
  zemplar::aotStoreSlotStr(env, slotOf(self, offset::sprax_data_SQLStatement_p__sql), self, stored);
}

void sprax_data_SQLStatement::clearParameters(MethodEnv* env, SQLStatementObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Puts a new object in the slot instead of emptying the old one, so an object the script got
  // earlier from `parameters` keeps its values but no longer belongs to the statement.
  zemplar::aotStoreSlotAtom(env, slotOf(checked(env, self), offset::sprax_data_SQLStatement_p__params), self,
                            newObject(env));
}

void sprax_data_SQLStatement::execute(MethodEnv* env, SQLStatementObject* self, std::int32_t prefetch,
                                      ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  // Comes before checkAllowed, so a running statement reports 3110 whatever its text or
  // connection.
  if (checked(env, self)->isExecuting()) illegalOperation(env, kAlreadyExecuting);
  checkAllowed(env, self);
  String* sql = self->m_slots._sql;
  // An incomplete text such as `select 1` becomes `select 1;` and is stored, so `text` shows the
  // semicolon afterwards. Assigning `select 1` again then counts as a change.
  if (!self->isSQLComplete(sql)) {
    sql = coreOf(env)->concatStrings(sql, zemplar::compiled::text(env, ";"));
    zemplar::aotStoreSlotStr(env, slotOf(self, offset::sprax_data_SQLStatement_p__sql), self, sql);
  }
  // The parameter object is read from the slot at this point, so changes made up to the call take
  // effect.
  self->internalExecute(sql, self->m_slots._params, self->m_slots._finalize != 0, prefetch, responder);
}

void sprax_data_SQLStatement::next(MethodEnv* env, SQLStatementObject* self, std::int32_t prefetch,
                                   ResponderObject* responder) {
  const zemplar::CompiledFrame frame(env);
  if (!checked(env, self)->isExecuting())
    illegalOperation(env, kNotExecuting, zemplar::compiled::text(env, "SQLStatement.next"));
  // Inside its own synchronous run (an update listener, the item class) a
  // nested step would use, or finalize, the engine statement the run uses.
  if (self->isRunningInCall()) illegalOperation(env, kAlreadyExecuting);
  self->internalNext(prefetch, responder);
}

void sprax_data_SQLStatement::cancel(MethodEnv* env, SQLStatementObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Does nothing on an idle statement, so script may call it at any time without an error.
  if (checked(env, self)->isExecuting()) self->internalCancel();
}

}  // namespace aot::player
