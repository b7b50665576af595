// sql/engine/engine.h: the entry points this system adds to the SQL
// engine's C interface (the engine's own interface is sqlite3.h, made by the
// build), and the result code of a main database that cannot be encrypted.
#pragma once

#include "sqlite3.h"

#ifdef __cplusplus
extern "C" {
#endif

// The main database's page layout cannot carry encryption, or it was opened
// without a key; its text is the engine's "unknown error".
#define SQL_CANNOT_ENCRYPT 102

// Stores the runtime's compatibility version of the connection (0 when it
// opens), under the connection mutex. Below 200000 a double-quoted word in a
// column's DEFAULT is a text; from 200000 on it is a name, which makes the
// default not constant. Returns 0, or 21 for no connection.
int sqlSetCompatibilityVersion(sqlite3* db, int version);
int sqlCompatibilityVersion(sqlite3* db);

// 1 when any database of the connection (main, temp, attached) has a read
// or write transaction open, else 0; 0 for no connection. Takes the
// connection mutex, so it waits for a worker's running entry point.
int sqlInTransaction(sqlite3* db);

// Attaches the page codec with this key to the main database (an empty or
// null key: pages stay plain) and asks a new database for the codec's 32
// reserved bytes per page. 0, 5 inside a transaction, 7 out of memory, 1
// when the database is not on the codec's file layer. Leaves the
// connection's error as it was.
int sqlCodecKey(sqlite3* db, const void* key, int keyLength);
// The same for the database of this index (ATTACH).
int sqlCodecAttach(sqlite3* db, int database, const void* key, int keyLength);
// Re-encrypts the main database with a new key (an empty key stores it in
// clear). 0, 5, 7, 8 (read-only), 9 (interrupted), SQL_CANNOT_ENCRYPT, or
// the pager's error; a failure leaves the file and the old key in force and
// is stored as the connection's error.
int sqlCodecRekey(sqlite3* db, const void* key, int keyLength);
// 1 when the main database's page layout can carry encryption (at least 32
// reserved bytes per page and a usable size that is a multiple of 16).
int sqlCodecUsable(sqlite3* db);
// The main database's key: its 16 bytes and the length it was given with
// (capped at 16); a null pointer and 0 without a codec.
void sqlCodecGetKey(sqlite3* db, int database, const void** key, int* keyLength);

// Error detail identifiers: beside its result code and message, the
// connection keeps the identifier of the failure it reports (-1: none) and
// its arguments, the names and numbers the message is about.
//
// The identifier, read under the connection mutex; -1 for no connection.
int sqlGetErrorDetailId(sqlite3* db);
// A new copy of the arguments, ended by a null entry: each text and then the
// array are freed with sqlite3_free. Null when there are none.
char** sqlGetErrorDetailArgument(sqlite3* db);
// A new copy (sqlite3_free) of the connection's error text: its last error,
// else the last failed store conversion's message, else the message of its
// newest statement; null when all are empty. Without a connection the text
// of SQLITE_NOMEM; for a misused connection that of SQLITE_MISUSE.
char* sqlCopyErrorMessage(sqlite3* db);
// Replaces the arguments with count copies of (const char* text, int
// length in bytes) pairs; count 0 leaves none.
int sqlSetErrorDetailArguments(sqlite3* db, int count, ...);
// Replaces the arguments with count empty texts, then sets one position.
int sqlAllocErrorDetailArguments(sqlite3* db, int count);
int sqlSetErrorDetailArgument(sqlite3* db, int position, const char* text);
void sqlClearErrorDetailArguments(sqlite3* db);

// Column types. Each result column and table column carries an affinity
// letter: 'a' TEXT, 'b' NONE, 'c' NUMERIC, 'd' INTEGER, 'e' REAL, 'f' DATE,
// 'g' BOOLEAN, 'h' OBJECT, 'A' XML, 'B' XMLLIST.
//
// The letter of a declared column type ('c' for none).
char sqlAffinityType(const char* declaredType);
// The letter of the table column result column `column` (0-based) comes
// from; 'b' for an expression, a view, or a table or column not found.
char sqlColumnAffinity(sqlite3_stmt* stmt, int column);

// DATE values: a REAL holding the julian day, with millisecond resolution.
// Such a REAL tells milliseconds apart for dates after -188450-01-26 12:00
// and before 179025-09-23 12:00 (proleptic Gregorian, no time zone): a DATE
// holds those, and no others.
//
// Binds parameter `index` (1-based) to the DATE of these fields (no time
// zone; month 1 to 12, fields beyond their range carry into the next). 0,
// the binding's 21 (misuse) or 25 (range), or 20 (mismatch, the parameter
// left unbound) for a date a DATE does not hold.
int sqlBindDate(sqlite3_stmt* stmt, int index, int year, int month, int day, int hours, int minutes,
                int seconds, int milliseconds);
// The calendar fields of a julian day: year, month (1 to 12), day, hour,
// minute, whole second and millisecond, to the nearest millisecond; a value
// bound by sqlBindDate gives back its fields. NaN in every field for NaN and
// for julian days outside what a DATE holds; never fails.
void sqlJulianDayToFields(double julianDay, double* year, double* month, double* day, double* hour,
                          double* minute, double* second, double* millisecond);

#ifdef __cplusplus
}
#endif
