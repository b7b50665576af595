// api/sql/sql_connection_object.cpp: the connection's and the statement's
// natives, the building of their operations, and the deliveries that turn
// finished work into script objects and events.
#include "api/sql/sql_connection_object.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "api/files/file_object.h"
#include "api/net/byte_array_object.h"
#include "api/sql/background_sql_work_manager.h"
#include "api/sql/sql_error_dispatch.h"
#include "api/sql/sql_operations.h"
#include "api/sql/sql_schema_operation.h"
#include "api/sql/sql_script_hold.h"
#include "api/sql/sql_statement_operation.h"
#include "api/sql/sql_value_conversion.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/array_object.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Class ids, in the form playerClass() takes. The SQL classes are looked up by these numbers when
// a delivery builds a script object or when a mode, style or event name is read from a class
// constant.
constexpr std::uint32_t kSQLEventClass = 303;
constexpr std::uint32_t kSQLUpdateEventClass = 305;
constexpr std::uint32_t kSQLResultClass = 20;
constexpr std::uint32_t kSQLSchemaResultClass = 23;
constexpr std::uint32_t kSQLColumnSchemaClass = 14;
constexpr std::uint32_t kSQLIndexSchemaClass = 238;
constexpr std::uint32_t kSQLTableSchemaClass = 240;
constexpr std::uint32_t kSQLTriggerSchemaClass = 242;
constexpr std::uint32_t kSQLViewSchemaClass = 314;
constexpr std::uint32_t kSQLModeClass = 17;
constexpr std::uint32_t kSQLColumnNameStyleClass = 13;

// Error ids. The first four are thrown as ArgumentError through throwArgument(); kNullParam goes
// with a TypeError that names the missing parameter.
constexpr std::int32_t kInvalidOpenMode = 3114;
constexpr std::int32_t kInvalidPageSize = 3139;
constexpr std::int32_t kNotAFile = 3113;
constexpr std::int32_t kInvalidParam = 2004;
constexpr std::int32_t kNullParam = 2007;

// Null becomes the empty string, so callers that must tell null from "" test the pointer first, as
// internalAnalyze() and internalLoadSchema() do. The explicit length keeps text with an embedded
// NUL whole.
std::string utf8Of(String* s) {
  if (s == nullptr) return {};
  const TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

// Unlike utf8Of() this has no null branch; executeStatement() and isSQLComplete() test for null
// before calling it.
std::u16string utf16Of(String* s) {
  const TempUtf16String units(s);
  return std::u16string(units.c_str(), std::size_t(units.length()));
}

String* stringOf(PlayerDudCore* core, const std::string& text) {
  return core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
}

// The value of a static String constant of a player class.
Atom classConstant(PlayerToplevel* toplevel, std::uint32_t classId, const char* name) {
  auto* core = static_cast<PlayerDudCore*>(toplevel->core());
  return toplevel->getPublicProperty(toplevel->playerClass(classId)->toAtom(), core->internConstantString(name));
}

// The constant is read from the script class at the time of the call, and anything that is not a
// string counts as unequal instead of being compared.
bool equalsConstant(PlayerToplevel* toplevel, String* text, std::uint32_t classId, const char* name) {
  const Atom value = classConstant(toplevel, classId, name);
  return atom::is(value, AtomKind::String) && String::equals(text, atom::pointer<String>(value));
}

// The bytes of a key, read from position 0; the position is kept.
std::vector<std::uint8_t> keyBytes(ByteArrayObject* key) {
  std::vector<std::uint8_t> bytes;
  if (key == nullptr) return bytes;
  // Reading moves the position, and the byte array belongs to the script, so the position is saved
  // and put back. With 16 bytes and the position at 5, bytes 0 to 15 are copied and the position
  // is 5 again afterwards. A null key gives an empty list.
  const std::uint32_t position = key->get_position();
  key->set_position(0);
  bytes.resize(key->get_length());
  for (std::uint8_t& b : bytes) b = std::uint8_t(key->readUnsignedByte());
  key->set_position(position);
  return bytes;
}

// Runs the body; a script error is reported as uncaught for the target's
// security context and goes no further.
template <typename Body>
void guarded(EventDispatcherObject* target, Body&& body) {
  PlayerDudCore* core = target->playerCore();
  // The entry scope and the frame must surround the whole body, because deliveries start script
  // from native code with no script caller to catch an error. A return inside a body leaves just
  // that lambda, so endTry() still runs; it is skipped when a ThrownException passes, and
  // beginCatch() takes its place.
  const PlayerDudCore::ScriptEntryScope entry(core);
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    body();
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, target->getSecurityContext(),
                                  target->playerToplevel());
  }
}

// Gives the player's message manager, or a process-wide stand-by when the core has no player or
// the player has no manager. The connection core can therefore take a reference without a null
// case; the static is built on first use and shared by all such cores.
ASyncManager& messagesOf(PlayerDudCore* core) {
  CorePlayer* player = core->corePlayer();
  if (player != nullptr && player->m_asyncManager != nullptr) return *player->m_asyncManager;
  static ASyncManager unowned;
  return unowned;
}

// Being noreturn lets parseOpenMode() end without a return value and lets the checks in the
// callers read as plain guards.
[[noreturn]] void throwArgument(EventDispatcherObject* self, std::int32_t id) {
  PlayerToplevel* toplevel = self->playerToplevel();
  self->playerCore()->throwPlayerError(toplevel->argumentErrorClass(), id);
}

}  // namespace

// ---- the delivery ----

class SQLConnectionObject::Delivery final : public sqlwork::SQLDelivery {
 public:
  // A plain pointer is enough: the connection owns its delivery through m_delivery, and its
  // destructor clears the core's pointer to the delivery before anything else.
  explicit Delivery(SQLConnectionObject* owner) : m_owner(owner) {}

  void deliverSuccess(const char* operationName, const sqlwork::SQLResponder& responder) override {
    releaseDeferredScriptHolds();
    // The result is passed as null, so dispatchSuccess() builds an event named after the operation
    // and hands it to the responder if there is one, or else dispatches it on the connection.
    m_owner->dispatchSuccess(operationName, heldResponder(responder), atom::kNullObject);
  }

  void deliverError(sqlwork::SQLStatementCore* statement, const sqlwork::SQLErrorReport& report, bool synchronous,
                    const sqlwork::SQLResponder& responder) override {
    releaseDeferredScriptHolds();
    // An error with no statement goes to the connection, one with a statement goes to that
    // statement's script object. If that object has been destroyed, its destructor has set
    // scriptObject to null and the error is dropped.
    EventDispatcherObject* target = m_owner;
    if (statement != nullptr) {
      auto* object = static_cast<SQLStatementObject*>(statement->scriptObject);
      if (object == nullptr) return;
      // Rows gathered before the failure are discarded, or they would turn up at the head of the
      // next run's result.
      object->dropPendingRows();
      target = object;
    }
    dispatchSQLError(target, report, synchronous, heldResponder(responder));
  }

  void appendRows(sqlwork::SQLStatementCore& statement, std::vector<sqlwork::SQLRow>& rows) override {
    // Rows for a statement whose script object is gone are ignored; the core can outlive that
    // object because operations share it.
    if (auto* object = static_cast<SQLStatementObject*>(statement.scriptObject)) object->appendRows(rows);
  }

  void deliverResult(sqlwork::SQLStatementCore& statement, std::int32_t resultCode, double rowsAffected,
                     double lastInsertRowId, const sqlwork::SQLResponder& responder) override {
    releaseDeferredScriptHolds();
    if (auto* object = static_cast<SQLStatementObject*>(statement.scriptObject))
      object->deliverResult(resultCode, rowsAffected, lastInsertRowId, heldResponder(responder));
  }

  void addSchemaRows(std::vector<sqlwork::SQLSchemaRow>& rows, const std::string& databaseName, bool last) override {
    // Batches of one load are collected in m_currentSchemaResult, which stays set between calls.
    // Clearing it after the last batch makes the next load start a new result object instead of
    // adding to this one.
    m_owner->dispatchSchemaObjects(rows, databaseName);
    if (last) m_owner->m_currentSchemaResult = nullptr;
  }

  void deliverSchemaResult(const sqlwork::SQLErrorReport& report, const sqlwork::SQLResponder& responder) override {
    releaseDeferredScriptHolds();
    m_owner->m_currentSchemaResult = nullptr;
    ScriptObject* scriptResponder = heldResponder(responder);
    // SQLITE_DONE is the one code treated as success here. For other codes the report is copied,
    // since it arrives const, and renamed so that the error names the SCHEMA operation.
    if (report.resultCode != SQLITE_DONE) {
      sqlwork::SQLErrorReport failure = report;
      failure.operationName = "SCHEMA";
      dispatchSQLError(m_owner, failure, m_owner->m_core->synchronous, scriptResponder);
      return;
    }
    // With a responder the finished result is taken off m_schemaResults and passed straight to it.
    // Without one it stays in the list for getSchemaResult() and just the SCHEMA event is sent. If
    // the list is empty, the responder gets the event, because the result stays null.
    Atom result = atom::kNullObject;
    if (scriptResponder != nullptr && m_owner->m_schemaResults->getLength() > 0)
      result = m_owner->m_schemaResults->pop();
    m_owner->dispatchSuccess("SCHEMA", scriptResponder, result);
  }

  void dispatchUpdateEvent(std::int32_t action, const std::string& tableName, double rowId) override {
    SQLConnectionObject* owner = m_owner;
    guarded(owner, [&] {
      PlayerToplevel* toplevel = owner->playerToplevel();
      // The numbers are SQLite's action codes for insert, update and delete. The matching name is
      // looked up as a constant of the event class, so 18 yields the value of INSERT; other codes
      // give an event of type "unknown".
      const char* name = action == 18 ? "INSERT" : action == 23 ? "UPDATE" : action == 9 ? "DELETE" : nullptr;
      const Atom type = name != nullptr ? classConstant(toplevel, kSQLUpdateEventClass, name)
                                        : owner->playerCore()->newConstantStringLatin1("unknown")->toAtom();
      ScriptObject* event = toplevel->constructWithFormat<"abbSn">(
          toplevel->playerClass(kSQLUpdateEventClass), type, false, false,
          stringOf(owner->playerCore(), tableName), rowId);
      if (event != nullptr) owner->dispatchEventFunction(static_cast<EventObject*>(event));
    });
  }

 private:
  SQLConnectionObject* m_owner;
};

// ---- connection ----

SQLConnectionObject::SQLConnectionObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype),
      m_core(std::make_shared<sqlwork::SQLConnectionCore>(messagesOf(playerCore()), playerCore()->corePlayer())),
      m_delivery(std::make_unique<Delivery>(this)) {
  // The core is shared with queued operations and may outlive this object, so it holds a bare
  // pointer to the delivery that the destructor has to clear.
  m_core->delivery = m_delivery.get();
  m_schemaResults = playerToplevel()->newArray(0);
  ScriptSecurityContext* context = getSecurityContext();
  // Without a security context the version falls back to 10. It is kept in m_swfVersion at
  // construction and does not follow a later change of context.
  m_swfVersion = context != nullptr ? context->swfVersion() : 10;
}

SQLConnectionObject::~SQLConnectionObject() {
  // No operation is pending: each holds this object alive until it lets go.
  m_core->delivery = nullptr;
  // The database is closed while the statements are still listed; they are told about the loss of
  // their connection afterwards.
  m_core->closeOnCollection(swfVersion());
  // The list is moved out first, so m_statements is already empty while the statements are
  // detached. forgetConnection() clears each back pointer; otherwise a statement destroyed later
  // would call removeStatement() on a dead connection.
  for (SQLStatementObject* statement : std::exchange(m_statements, {})) statement->forgetConnection();
  m_schemaResults = nullptr;
  m_currentSchemaResult = nullptr;
  Vxgc::GC::releaseRCField(&m_slots._savepoints);
}


// Passes this connection along with the responder, which keeps it alive until the operation lets
// go. The destructor counts on that when it assumes no operation is pending. Work that belongs to
// a statement names the statement too.
sqlwork::SQLResponder SQLConnectionObject::hold(ScriptObject* responder, ScriptObject* statement) {
  return holdScriptObjects(responder, this, statement);
}

bool SQLConnectionObject::get_autoCompact() {
  // The pointer is loaded once into a local, so the null test and the use see the same handle even
  // if the member changes in between. The other getters follow the same pattern and answer 0 or
  // false with no open database.
  sqlite3* db = m_core->database.load();
  if (db == nullptr) return false;
  std::int64_t value = 0;
  static_cast<void>(sqlwork::getPragma(db, "auto_vacuum", &value));
  return value == 1;
}

std::uint32_t SQLConnectionObject::get_cacheSize() {
  sqlite3* db = m_core->database.load();
  if (db == nullptr) return 0;
  std::int64_t value = 0;
  static_cast<void>(sqlwork::getPragma(db, "cache_size", &value));
  return std::uint32_t(value);
}

// A connection that is closing still counts as connected: internalClose() clears the database
// pointer at once, while the close itself is an operation in the queue.
bool SQLConnectionObject::get_connected() { return m_core->database.load() != nullptr || m_core->closing; }

bool SQLConnectionObject::get_inTransaction() {
  sqlite3* db = m_core->database.load();
  return db != nullptr && sqlInTransaction(db) == 1;
}

std::uint32_t SQLConnectionObject::get_pageSize() {
  sqlite3* db = m_core->database.load();
  if (db == nullptr) return 0;
  std::int64_t value = 0;
  static_cast<void>(sqlwork::getPragma(db, "page_size", &value));
  return std::uint32_t(value);
}

double SQLConnectionObject::get_totalChanges() {
  sqlite3* db = m_core->database.load();
  // SQLite counts from the opening of the connection, so the number starts again with a new
  // handle.
  return db != nullptr ? double(sqlite3_total_changes(db)) : 0;
}

ScriptObject* SQLConnectionObject::getSchemaResult() {
  if (m_schemaResults->getLength() == 0) return nullptr;
  // Takes from the end, so the newest result comes first: after loads A and B, the first call
  // returns B and the second A. Each result can be fetched once.
  const Atom last = m_schemaResults->pop();
  return atom::is(last, AtomKind::Object) ? atom::pointer<ScriptObject>(last) : nullptr;
}

// Counts listeners in the core instead of keeping a flag, so that one listener leaving does not
// turn off updates for the others. The guard in the counterpart keeps an extra unregister from
// taking the count below zero.
void SQLConnectionObject::registerUpdateNotification() { ++m_core->updateListenerCount; }

void SQLConnectionObject::unregisterUpdateNotification() {
  if (m_core->updateListenerCount > 0) --m_core->updateListenerCount;
}

namespace {

// The engine flags of an open mode; ArgumentError 3114 for others.
int parseOpenMode(EventDispatcherObject* self, String* mode) {
  // Modes are matched against the script class's own constants, not against literals, so the
  // accepted spelling is whatever those constants hold. A null mode matches nothing and reaches
  // the throw. UPDATE lacks the create flag, so SQLite will not make a missing file.
  PlayerToplevel* toplevel = self->playerToplevel();
  if (mode != nullptr) {
    if (equalsConstant(toplevel, mode, kSQLModeClass, "CREATE")) return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (equalsConstant(toplevel, mode, kSQLModeClass, "READ")) return SQLITE_OPEN_READONLY;
    if (equalsConstant(toplevel, mode, kSQLModeClass, "UPDATE")) return SQLITE_OPEN_READWRITE;
  }
  throwArgument(self, kInvalidOpenMode);
}

// The path a file reference names (":memory:" for null) and whether the
// file exists. ArgumentError 3113 for anything but a File; the File's own
// error when it names no path.
std::string resolveDatabaseFile(EventDispatcherObject* self, Atom reference, bool* exists) {
  *exists = false;
  // SQLite's name for a private in-memory database; *exists stays false for it.
  if (atom::isNullOrUndefined(reference)) return ":memory:";
  ClassClosure* fileClass = self->playerToplevel()->playerClass(FileObject::kPlayerClassId);
  // The type test must come before the cast below, which is unchecked. Null and undefined have
  // already been handled, so this rejects wrong types, such as a string holding a path.
  if (!atom::is(reference, AtomKind::Object) || !self->playerCore()->istype(reference, fileClass->itraits()))
    throwArgument(self, kNotAFile);
  auto* file = atom::pointer<FileObject>(reference);
  std::string path = utf8Of(file->nativePath());
  struct stat info {};
  *exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
  return path;
}

}  // namespace

void SQLConnectionObject::internalOpen(Atom reference, String* openMode, bool autoCompact, std::int32_t pageSize,
                                       ByteArrayObject* encryptionKey) {
  // The synchronous form has no responder to pass; its outcome reaches script as an event or error
  // on the connection.
  openDatabase(true, reference, openMode, nullptr, autoCompact, pageSize, encryptionKey);
}

void SQLConnectionObject::internalOpenAsync(Atom reference, String* openMode, ResponderObject* responder,
                                            bool autoCompact, std::int32_t pageSize,
                                            ByteArrayObject* encryptionKey) {
  openDatabase(false, reference, openMode, responder, autoCompact, pageSize, encryptionKey);
}

void SQLConnectionObject::openDatabase(bool synchronous, Atom reference, String* openMode, ScriptObject* responder,
                                       bool autoCompact, std::int32_t pageSize, ByteArrayObject* encryptionKey) {
  releaseDeferredScriptHolds();
  m_core->synchronous = synchronous;
  // The mode is parsed before the page size is checked because the limits depend on it. These
  // argument checks and the file lookup come before hold(), so a rejected call leaves no held
  // objects and nothing in the queue.
  const int flags = parseOpenMode(this, openMode);
  // Exactly 1024 is taken in every mode; read-only takes nothing else.
  if ((pageSize != 1024 && flags == SQLITE_OPEN_READONLY) || pageSize < 512 || pageSize > 32768 || pageSize % 8 != 0)
    throwArgument(this, kInvalidPageSize);
  bool exists = false;
  std::string path = resolveDatabaseFile(this, reference, &exists);
  auto open = std::make_unique<sqlwork::OpenSQLConnection>(m_core, hold(responder), swfVersion());
  open->path = std::move(path);
  // Whether the file was there is recorded at the time of the call, before the operation is
  // queued, because opening with the create flag may itself make the file.
  open->fileExisted = exists;
  // A null key leaves the operation's key member untouched, whereas attach and rekey turn null
  // into an empty list.
  if (encryptionKey != nullptr) open->key = keyBytes(encryptionKey);
  open->autoCompact = autoCompact;
  open->openFlags = flags;
  open->pageSize = pageSize;
  m_core->queueOperation(std::move(open));
}

// Common path for operations that are a single SQL text. The operation name is more than a label:
// dispatchSuccess() looks it up as a constant of the event class, so a new name needs a constant
// of the same spelling there.
void SQLConnectionObject::queueStatementText(std::string sql, const char* operationName, ScriptObject* responder,
                                             bool wantDetails) {
  releaseDeferredScriptHolds();
  m_core->queueOperation(std::make_unique<sqlwork::ExecuteSQLConnectionOperation>(
      m_core, hold(responder), std::move(sql), operationName, wantDetails, swfVersion()));
}

void SQLConnectionObject::internalBegin(String* sql, ResponderObject* responder) {
  queueStatementText(utf8Of(sql), "BEGIN", responder);
}
void SQLConnectionObject::internalCommit(ResponderObject* responder) { queueStatementText("commit;", "COMMIT", responder); }
void SQLConnectionObject::internalRollback(ResponderObject* responder) {
  queueStatementText("rollback;", "ROLLBACK", responder);
}
void SQLConnectionObject::internalSetSavepoint(String* sql, ResponderObject* responder) {
  queueStatementText(utf8Of(sql), "SET_SAVEPOINT", responder);
}
void SQLConnectionObject::internalReleaseSavepoint(String* sql, ResponderObject* responder) {
  queueStatementText(utf8Of(sql), "RELEASE_SAVEPOINT", responder);
}
void SQLConnectionObject::internalRollbackSavepoint(String* sql, ResponderObject* responder) {
  queueStatementText(utf8Of(sql), "ROLLBACK_TO_SAVEPOINT", responder);
}

void SQLConnectionObject::internalAttach(String* name, Atom reference, ResponderObject* responder,
                                         ByteArrayObject* encryptionKey) {
  releaseDeferredScriptHolds();
  // Attaching follows the same path rules as opening: a null reference attaches an in-memory
  // database, and a value that is not a File throws before anything is held or queued.
  bool exists = false;
  std::string path = resolveDatabaseFile(this, reference, &exists);
  auto attach = std::make_unique<sqlwork::AttachOperation>(m_core, hold(responder), std::move(path), utf8Of(name),
                                                           keyBytes(encryptionKey), swfVersion());
  attach->fileExisted = exists;
  m_core->queueOperation(std::move(attach));
}

void SQLConnectionObject::internalDetach(String* name, ResponderObject* responder) {
  queueStatementText(sqlwork::detachStatement(utf8Of(name)), "DETACH", responder);
}

void SQLConnectionObject::internalAnalyze(String* resourceName, ResponderObject* responder) {
  // A missing name is passed as an empty optional rather than as "", so that analyzeStatement()
  // can tell no name from an empty one.
  std::optional<std::string> name;
  if (resourceName != nullptr) name = utf8Of(resourceName);
  queueStatementText(sqlwork::analyzeStatement(name), "ANALYZE", responder);
}

void SQLConnectionObject::internalDeanalyze(ResponderObject* responder) {
  // SQLite keeps what ANALYZE gathers in sqlite_stat1; deleting its rows drops the statistics and
  // leaves the table in place.
  queueStatementText("delete from sqlite_stat1;", "DEANALYZE", responder);
}

void SQLConnectionObject::internalClean(ResponderObject* responder) {
  // The SQL is vacuum but the event is COMPACT. The last argument turns off wantDetails for this
  // operation.
  queueStatementText("vacuum;", "COMPACT", responder, false);
}

void SQLConnectionObject::internalRekey(ByteArrayObject* newEncryptionKey, ResponderObject* responder) {
  releaseDeferredScriptHolds();
  // The bytes are copied now, so a script that changes or clears its array after the call does not
  // alter the queued key.
  m_core->queueOperation(std::make_unique<sqlwork::RekeySQLOperation>(m_core, hold(responder),
                                                                     keyBytes(newEncryptionKey), swfVersion()));
}

void SQLConnectionObject::internalLoadSchema(String* type, String* name, String* database, bool includeColumnSchema,
                                             ResponderObject* responder) {
  releaseDeferredScriptHolds();
  // Absent type and name stay empty optionals, apart from empty strings. An absent database means
  // "main", SQLite's name for the database the connection was opened on.
  std::optional<std::string> typeText;
  if (type != nullptr) typeText = utf8Of(type);
  std::optional<std::string> nameText;
  if (name != nullptr) nameText = utf8Of(name);
  m_core->queueOperation(std::make_unique<sqlwork::GetSQLSchemaOperation>(
      m_core, hold(responder), std::move(typeText), std::move(nameText),
      database != nullptr ? utf8Of(database) : std::string("main"), includeColumnSchema, swfVersion()));
}

void SQLConnectionObject::internalClose(ResponderObject* responder) {
  releaseDeferredScriptHolds();
  // Results not yet fetched are thrown away at the call, not when the close finishes, so
  // getSchemaResult() returns null right after it.
  m_schemaResults = playerToplevel()->newArray(0);
  auto close = std::make_unique<sqlwork::CloseSQLConnection>(m_core, hold(responder), m_core->statementList(),
                                                             swfVersion());
  // closing is set before the pointer is cleared, so there is no moment at which get_connected()
  // finds both tests false. From here the getters see no database, although the close operation is
  // still to be queued.
  m_core->closing = true;
  m_core->database = nullptr;
  m_core->queueOperation(std::move(close));
}

void SQLConnectionObject::internalCancel(ResponderObject* responder) {
  releaseDeferredScriptHolds();
  // A rollback is queued only if cancel() returns true, and then it reports to the same responder
  // under the name ROLLBACK.
  if (m_core->cancel(hold(responder))) internalRollback(responder);
}

void SQLConnectionObject::internalSetCacheSize(std::uint32_t value) {
  // Without an open database the value is dropped; it is not remembered for a later open.
  if (sqlite3* db = m_core->database.load()) static_cast<void>(sqlwork::setPragma(db, "cache_size", value));
}

void SQLConnectionObject::internalSetColumnNameStyle(String* value) {
  if (value == nullptr)
    playerCore()->throwPlayerError(playerToplevel()->typeErrorClass(), kNullParam,
                                   playerCore()->newConstantStringLatin1("columnNameStyle"));
  // Stored as 1 for short, 2 for long and 0 for anything else, and kept even when no database is
  // open, so the getter returns it either way.
  m_columnNameStyle = value->equalsLatin1("short") ? 1 : value->equalsLatin1("long") ? 2 : 0;
  sqlite3* db = m_core->database.load();
  if (db == nullptr) return;
  const char* shortNames = m_columnNameStyle == 1 ? "PRAGMA short_column_names = 1" : "PRAGMA short_column_names = 0";
  const char* fullNames = m_columnNameStyle == 2 ? "PRAGMA full_column_names = 1" : "PRAGMA full_column_names = 0";
  if (sqlite3_exec(db, shortNames, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, fullNames, nullptr, nullptr, nullptr) != SQLITE_OK)
    throwArgument(this, kInvalidParam);
  for (SQLStatementObject* statement : m_statements) statement->m_slots._finalize = 1;
}

String* SQLConnectionObject::internalGetColumnNameStyle() {
  const char* name = m_columnNameStyle == 1 ? "SHORT" : m_columnNameStyle == 2 ? "LONG" : "DEFAULT";
  const Atom value = classConstant(playerToplevel(), kSQLColumnNameStyleClass, name);
  return atom::is(value, AtomKind::String) ? atom::pointer<String>(value) : nullptr;
}

double SQLConnectionObject::internalGetLastInsertRowID() {
  sqlite3* db = m_core->database.load();
  return db != nullptr ? double(sqlite3_last_insert_rowid(db)) : 0;
}

void SQLConnectionObject::executeStatement(SQLStatementObject* statement, String* sql, Atom parameters,
                                           bool reprepare, std::int32_t prefetch, ScriptObject* responder) {
  releaseDeferredScriptHolds();
  // A null sql is internalNext()'s way of asking for more rows of the current run: the text stays
  // an empty optional and the parameters are not looked at. Parameters are collected before
  // anything is queued, so an error in a conversion leaves the queue as it was.
  std::optional<std::u16string> text;
  std::vector<sqlwork::SQLParameter> list;
  if (sql != nullptr) {
    text = utf16Of(sql);
    list = collectSQLParameters(playerToplevel(), parameters);
  }
  m_core->queueOperation(std::make_unique<sqlwork::ExecuteSQLStatement>(
      m_core, statement->sqlCore(), std::move(text), std::move(list), reprepare, prefetch,
      hold(responder, statement), swfVersion(), &localSQLDateParts));
}

void SQLConnectionObject::addStatement(SQLStatementObject* statement) {
  // Adding twice is harmless: a duplicate is ignored, so one removal is enough and the core gets
  // the statement once.
  for (SQLStatementObject* each : m_statements)
    if (each == statement) return;
  m_statements.push_back(statement);
  m_core->addStatement(statement->sqlCore());
}

void SQLConnectionObject::removeStatement(SQLStatementObject* statement) {
  // Both lists must lose the statement: m_statements holds bare pointers to script objects, and
  // the core's list is what internalClose() gives to the close operation.
  std::erase(m_statements, statement);
  m_core->removeStatement(statement->sqlCore().get());
}

void SQLConnectionObject::dispatchSuccess(const char* operationName, ScriptObject* responder, Atom result) {
  // There are three outcomes. A responder with a result receives the result itself; a responder
  // without one receives the event object; with no responder the event is dispatched on the
  // connection. A null result is therefore never handed to a responder as such.
  if (responder != nullptr && !atom::isNullOrUndefined(result)) {
    callResponderFunction(responderResultFunction(responder), result, this);
    return;
  }
  guarded(this, [&] {
    PlayerToplevel* toplevel = playerToplevel();
    const Atom type = classConstant(toplevel, kSQLEventClass, operationName);
    ScriptObject* event = toplevel->constructWithFormat<"abb">(toplevel->playerClass(kSQLEventClass), type, false,
                                                              false);
    if (event == nullptr) return;
    if (responder != nullptr) {
      callResponderFunction(responderResultFunction(responder), event->toAtom(), this);
    } else {
      dispatchEventFunction(static_cast<EventObject*>(event));
    }
  });
}

void SQLConnectionObject::dispatchSchemaObjects(std::vector<sqlwork::SQLSchemaRow>& rows,
                                                const std::string& databaseName) {
  // A script error ends the batch silently.
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    // The first batch of a load creates the result and puts it in m_schemaResults at once; later
    // batches fill the same object in place. A load that delivers no batch adds nothing to the
    // list.
    if (m_currentSchemaResult.get() == nullptr) {
      ScriptObject* made = toplevel->constructWithFormat<"oooo">(toplevel->playerClass(kSQLSchemaResultClass),
                                                                 static_cast<ScriptObject*>(nullptr),
                                                                 static_cast<ScriptObject*>(nullptr),
                                                                 static_cast<ScriptObject*>(nullptr),
                                                                 static_cast<ScriptObject*>(nullptr));
      m_currentSchemaResult = made;
      Atom value = made->toAtom();
      m_schemaResults->push(&value, 1);
    }
    const Atom result = m_currentSchemaResult->toAtom();
    // The arrays are read back from the result object, so rows pushed below land in the very lists
    // that script will see.
    const auto list = [&](const char* name) {
      return atom::pointer<ArrayObject>(toplevel->getPublicProperty(result, core->internConstantString(name)));
    };
    ArrayObject* indices = list("indices");
    ArrayObject* tables = list("tables");
    ArrayObject* triggers = list("triggers");
    ArrayObject* views = list("views");
    String* database = stringOf(core, databaseName);
    for (sqlwork::SQLSchemaRow& row : rows) {
      // Field 0 is the name, 1 the SQL text and 3 the kind; field 2 is used for indices and
      // triggers alone. A missing field becomes a null string, not an empty one.
      const auto textAt = [&](std::size_t i) -> Atom {
        const std::optional<std::u16string> t = row.text(i);
        return t ? core->newStringUTF16(t->data(), std::int32_t(t->size()))->toAtom() : atom::kNullString;
      };
      const std::optional<std::u16string> type = row.text(3);
      const std::string kind = type ? sqlwork::utf8(*type) : std::string();
      const Atom name = textAt(0);
      const Atom sql = textAt(1);
      ScriptObject* object = nullptr;
      ArrayObject* target = nullptr;
      if (kind == "table" || kind == "view") {
        ArrayObject* columns = nullptr;
        // With no column list the schema object gets null for its columns, which differs from an
        // empty array: null means the columns were not supplied.
        if (row.columnList) {
          columns = toplevel->newArray(0);
          for (const sqlwork::SQLColumnSchema& c : *row.columnList) {
            ScriptObject* column = toplevel->constructWithFormat<"SbbbaS">(
                toplevel->playerClass(kSQLColumnSchemaClass), stringOf(core, c.name), c.primaryKey, c.allowNull,
                c.autoIncrement, c.dataType ? stringOf(core, *c.dataType)->toAtom() : atom::kNullString,
                stringOf(core, c.collation));
            Atom value = column->toAtom();
            columns->push(&value, 1);
          }
        }
        const bool table = kind == "table";
        object = toplevel->constructWithFormat<"Saao">(
            toplevel->playerClass(table ? kSQLTableSchemaClass : kSQLViewSchemaClass), database, name, sql,
            static_cast<ScriptObject*>(columns));
        target = table ? tables : views;
      } else if (kind == "index" || kind == "trigger") {
        const bool index = kind == "index";
        object = toplevel->constructWithFormat<"Saaa">(
            toplevel->playerClass(index ? kSQLIndexSchemaClass : kSQLTriggerSchemaClass), database, name, sql,
            textAt(2));
        target = index ? indices : triggers;
      }
      // A row of another kind leaves both pointers null and is skipped without an error.
      if (object != nullptr && target != nullptr) {
        Atom value = object->toAtom();
        target->push(&value, 1);
      }
    }
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
  }
  // Runs after success and error alike. When an error ends a batch, the objects already pushed
  // stay in the result and the remaining rows are lost.
  rows.clear();
}

ScriptObject* SQLConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The size of the native class is passed so that the memory has room for its C++ members; the
  // object is then built in place.
  return new (allocScriptObject(ivtable, sizeof(SQLConnectionObject))) SQLConnectionObject(ivtable, prototype);
}

// ---- statement ----

SQLStatementObject::SQLStatementObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype), m_core(std::make_shared<sqlwork::SQLStatementCore>()) {
  // The core is shared with operations and may outlive this object, so this bare back pointer is
  // cleared first thing in the destructor.
  m_core->scriptObject = this;
  m_results = playerToplevel()->newArray(0);
}

SQLStatementObject::~SQLStatementObject() {
  m_core->scriptObject = nullptr;
  {
    // The lock guards operation, so it cannot change between the test and the setting of the
    // cancel flag.
    const std::lock_guard<std::mutex> guard(m_core->lock);
    if (m_core->operation != nullptr) m_core->cancelled = true;
  }
  // An operation still holding the core finalizes the prepared statement
  // when it lets go; an idle one is finalized now so that the connection
  // can close.
  static_cast<void>(m_core->resetIfIdle());
  if (SQLConnectionObject* connection = m_connection.get()) connection->removeStatement(this);
  m_connection = nullptr;
  m_itemClass = nullptr;
  m_results = nullptr;
  m_pendingData = nullptr;
  Vxgc::GC::releaseRCField(&m_slots._sql);
  DudCore::clearAtomField(&m_slots._params);
}

void SQLStatementObject::forgetConnection() {
  // Called from the connection's destructor, which has already emptied its list, so there is no
  // removeStatement() call here.
  m_core->cancel();
  m_connection = nullptr;
}

ClassClosure* SQLStatementObject::get_itemClass() {
  // Without a chosen class the rows become plain Objects.
  return m_itemClass.get() != nullptr ? m_itemClass.get() : playerToplevel()->objectClass();
}

void SQLStatementObject::set_itemClass(ClassClosure* value) { m_itemClass = value; }

bool SQLStatementObject::get_prepared() {
  const std::lock_guard<std::mutex> guard(m_core->lock);
  return m_core->prepared != nullptr;
}

SQLConnectionObject* SQLStatementObject::get_sqlConnection() { return m_connection.get(); }

void SQLStatementObject::set_sqlConnection(SQLConnectionObject* value) {
  // Setting the same connection again keeps the prepared statement. On a real change the old
  // connection drops the statement before the new one takes it, so it is never listed with both.
  if (value == m_connection.get()) return;
  // An engine statement belongs to the connection it was prepared on: kept,
  // it would step that database and keep it from closing. A run in
  // progress keeps its own until it ends.
  static_cast<void>(m_core->resetIfIdle());
  if (SQLConnectionObject* old = m_connection.get()) old->removeStatement(this);
  m_connection = value;
  if (value != nullptr) value->addStatement(this);
}

ScriptObject* SQLStatementObject::getResult() {
  if (m_results->getLength() == 0) return nullptr;
  // Like the schema results, the newest comes first, and fetching removes it. Results that went to
  // a responder were never put in this list.
  const Atom last = m_results->pop();
  return atom::is(last, AtomKind::Object) ? atom::pointer<ScriptObject>(last) : nullptr;
}

bool SQLStatementObject::isSQLComplete(String* sql) {
  if (sql == nullptr) return false;
  const std::u16string text = utf16Of(sql);
  // SQLite looks at the tokens and wants a closing semicolon; it does not check the grammar.
  // "select 1;" is complete, "select 1" is not.
  return sqlite3_complete16(text.c_str()) > 0;
}

bool SQLStatementObject::isExecuting() { return m_core->executing || !m_core->complete; }

bool SQLStatementObject::isRunningInCall() {
  SQLConnectionObject* connection = m_connection.get();
  // Answers true just for synchronous connections that have an operation in hand; on an
  // asynchronous one a running operation is not a run inside the caller's call.
  if (connection == nullptr || !connection->sqlCore()->synchronous) return false;
  const std::lock_guard<std::mutex> guard(m_core->lock);
  return m_core->operation != nullptr;
}

void SQLStatementObject::internalExecute(String* sql, Atom parameters, bool reprepare, std::int32_t prefetch,
                                         ResponderObject* responder) {
  // Set while the parameters are converted (script run by a conversion may
  // not execute the statement again), and cleared when a conversion throws:
  // nothing was queued, and nothing would ever clear it.
  m_core->executing = true;
  bool queued = false;
  const auto idleUnlessQueued = [&](bool* flag) {
    if (!queued) *flag = false;
  };
  // A scope guard made from unique_ptr: the deleter runs on leaving the function, also by a throw,
  // and clears the flag unless queued was set. It frees nothing.
  const std::unique_ptr<bool, decltype(idleUnlessQueued)> guard(&m_core->executing, idleUnlessQueued);
  // A null text is replaced by the empty string because executeStatement() would take null as a
  // request for more rows.
  if (SQLConnectionObject* connection = m_connection.get())
    connection->executeStatement(this, sql != nullptr ? sql : playerCore()->emptyString(), parameters, reprepare,
                                 prefetch, responder);
  queued = true;
}

void SQLStatementObject::internalNext(std::int32_t prefetch, ResponderObject* responder) {
  if (SQLConnectionObject* connection = m_connection.get())
    connection->executeStatement(this, nullptr, atom::kNullObject, false, prefetch, responder);
}

void SQLStatementObject::internalCancel() { m_core->cancel(); }

void SQLStatementObject::appendRows(std::vector<sqlwork::SQLRow>& rows) {
  PlayerToplevel* toplevel = playerToplevel();
  // Rows pile up here over several batches until deliverResult() wraps them, or until an error
  // drops them.
  if (m_pendingData.get() == nullptr) m_pendingData = toplevel->newArray(0);
  if (m_pendingData->isSimpleDense()) {
    // Room for the batch, doubling: a large result grows its list a few
    // times instead of by a quarter at every push past the end.
    AtomList& dense = m_pendingData->dense();
    // Example: 100 rows held, 60 arriving, capacity 120. 160 are needed, so room for 320 is made.
    // The sum is in 64 bits so that doubling cannot wrap, and near the maximum capacity the step
    // is skipped and push() grows the list.
    const std::uint64_t needed = std::uint64_t(dense.length()) + rows.size();
    if (needed > dense.capacity() && 2 * needed < AtomList::kMaxCapacity / 2)
      dense.ensureCapacity(std::uint32_t(2 * needed));
  }
  ClassClosure* itemClass = get_itemClass();
  // One filler per set of columns (one for every row of a run); the names
  // are interned once for the run's columns and kept with this statement.
  std::optional<SQLItemFiller> filler;
  const sqlwork::SQLColumns* fillerColumns = nullptr;
  for (const sqlwork::SQLRow& row : rows) {
    // The filler is empty until the first row sets it up, so rows must carry a column set.
    // m_itemColumns keeps the last set alive, so a matching pointer in a later batch means the
    // same set and not a new one at a reused address.
    if (row.columns.get() != fillerColumns) {
      if (m_itemColumns != row.columns) {
        m_itemNames = internSQLColumnNames(toplevel, *row.columns);
        m_itemColumns = row.columns;
      }
      filler.emplace(toplevel, itemClass, m_itemNames.get());
      fillerColumns = row.columns.get();
    }
    // The quick path skips the script entry and error frame that guarded() sets up, which is sound
    // only because no script can run for such a row.
    if (filler->safeRow(row)) {
      // A plain object of values made without script: no script entry.
      Atom made = filler->make();
      filler->fill(atom::pointer<ScriptObject>(made), row);
      m_pendingData->push(&made, 1);
      continue;
    }
    // Each row has its own guard. If building or filling one object throws, the error is reported,
    // that row is left out because the push is never reached, and the loop goes on with the next.
    guarded(this, [&] {
      Atom made = filler->make();
      if (!atom::is(made, AtomKind::Object)) return;
      filler->fill(atom::pointer<ScriptObject>(made), row);
      m_pendingData->push(&made, 1);
    });
  }
  rows.clear();
}

void SQLStatementObject::deliverResult(std::int32_t resultCode, double rowsAffected, double lastInsertRowId,
                                       ScriptObject* responder) {
  // Code 0 (SQLITE_OK) and SQLITE_DONE mark the result as complete. Any other code that arrives
  // here, such as SQLITE_ROW, gives a result with complete set to false.
  const bool complete = resultCode == 0 || resultCode == SQLITE_DONE;
  guarded(this, [&] {
    PlayerToplevel* toplevel = playerToplevel();
    ScriptObject* result = toplevel->constructWithFormat<"onbn">(
        toplevel->playerClass(kSQLResultClass), static_cast<ScriptObject*>(m_pendingData.get()), rowsAffected,
        complete, lastInsertRowId);
    // Let go before any script is called: a handler may execute the statement again, and its rows
    // must start a new list instead of joining this result's array.
    m_pendingData = nullptr;
    if (result == nullptr) return;
    if (responder != nullptr) {
      callResponderFunction(responderResultFunction(responder), result->toAtom(), this);
      return;
    }
    Atom value = result->toAtom();
    // The result is stored before the event is sent, so that a handler can call getResult() for
    // it.
    m_results->push(&value, 1);
    ScriptObject* event = toplevel->constructWithFormat<"abb">(
        toplevel->playerClass(kSQLEventClass), classConstant(toplevel, kSQLEventClass, "RESULT"), false, false);
    if (event != nullptr) dispatchEventFunction(static_cast<EventObject*>(event));
  });
  // Covers the case where building the result throws before the reset inside the body; otherwise
  // old rows would leak into the next run.
  m_pendingData = nullptr;
}

ScriptObject* SQLStatementClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SQLStatementObject))) SQLStatementObject(ivtable, prototype);
}

}  // namespace zemplar
