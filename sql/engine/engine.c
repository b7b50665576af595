/*
** sql/engine/engine.c: the SQL engine as one translation unit: the
** compile-time settings this runtime runs the engine with, the engine's
** amalgamation (made by the build from Debian's sqlite3 source with our
** patch series), and the entry points this system adds, which need the
** engine's internals (b-trees, pagers, connection fields).
*/

/* Serialized: every connection has its own recursive POSIX mutex. */
#define SQLITE_THREADSAFE 1
#define SQLITE_DEFAULT_MEMSTATUS 1
/* 500 lookaside slots of 100 bytes (rounded down to 96 by the engine). */
#define SQLITE_DEFAULT_LOOKASIDE 100,500

/* Limits of every connection. */
#define SQLITE_MAX_LENGTH 1000000000
#define SQLITE_MAX_SQL_LENGTH 1000000000
#define SQLITE_MAX_COLUMN 2000
#define SQLITE_MAX_EXPR_DEPTH 1000
#define SQLITE_MAX_COMPOUND_SELECT 500
#define SQLITE_MAX_VDBE_OP 25000
#define SQLITE_MAX_FUNCTION_ARG 127
#define SQLITE_MAX_ATTACHED 10
#define SQLITE_MAX_LIKE_PATTERN_LENGTH 50000
#define SQLITE_MAX_VARIABLE_NUMBER 999
#define SQLITE_MAX_PAGE_COUNT 1073741823

/* Pages of 1024 bytes on new files (raised to a larger sector size, at most
** 8192); the unix layer reports 512-byte sectors and no device
** characteristics. */
#define SQLITE_DEFAULT_PAGE_SIZE 1024
#define SQLITE_MAX_DEFAULT_PAGE_SIZE 8192
#define SQLITE_DEFAULT_SECTOR_SIZE 512
#define SQLITE_POWERSAFE_OVERWRITE 0
/* 2000 pages of cache for every database of a connection. */
#define SQLITE_DEFAULT_CACHE_SIZE 2000
/* Rollback journal in DELETE mode without a size limit, synchronous FULL. */
#define SQLITE_DEFAULT_JOURNAL_SIZE_LIMIT -1
#define SQLITE_DEFAULT_SYNCHRONOUS 2
#define SQLITE_DEFAULT_RECURSIVE_TRIGGERS 0
#define SQLITE_DEFAULT_FILE_FORMAT 4
#define SQLITE_DEFAULT_FOREIGN_KEYS 0
/* Temporary tables in files unless temp_store says MEMORY. Statement
** journals never leave memory: the page codec does not see them. */
#define SQLITE_TEMP_STORE 1
#define SQLITE_STMTJRNL_SPILL (-1)

/* Origin names of result columns; no extension loading. */
#define SQLITE_ENABLE_COLUMN_METADATA 1
#define SQLITE_OMIT_LOAD_EXTENSION 1

/* The page codec's file layer becomes the default layer when the engine
** initialises. */
#define SQLITE_EXTRA_INIT sqlCodecRegisterFileLayer

/* Page reads and writes at an offset in one call (pread, pwrite) instead of
** a seek and a read or write: half the system calls of a scan that misses
** the cache. */
#define HAVE_PREAD 1
#define HAVE_PWRITE 1

#include "sqlite3.c"

#include <math.h>

#include "sql/codec_file_layer.h"
#include "sql/engine/engine.h"

/* The version is read by the parser of a column's DEFAULT only: databases
** the runtime stamped before version 200000 read a double-quoted word there
** as a text, later ones as a name. */
int sqlSetCompatibilityVersion(sqlite3 *db, int version){
  if( !sqlite3SafetyCheckOk(db) ) return SQLITE_MISUSE_BKPT;
  sqlite3_mutex_enter(db->mutex);
  db->compatibilityVersion = version;
  sqlite3_mutex_leave(db->mutex);
  return SQLITE_OK;
}

int sqlCompatibilityVersion(sqlite3 *db){
  int version;
  if( !sqlite3SafetyCheckOk(db) ) return 0;
  sqlite3_mutex_enter(db->mutex);
  version = db->compatibilityVersion;
  sqlite3_mutex_leave(db->mutex);
  return version;
}

int sqlInTransaction(sqlite3 *db){
  int i, open = 0;
  if( db==0 || !sqlite3SafetyCheckOk(db) ) return 0;
  sqlite3_mutex_enter(db->mutex);
  for(i=0; i<db->nDb && !open; i++){
    Btree *p = db->aDb[i].pBt;
    if( p && sqlite3BtreeTxnState(p)!=SQLITE_TXN_NONE ) open = 1;
  }
  sqlite3_mutex_leave(db->mutex);
  return open;
}

static sqlite3_file *mainFile(sqlite3 *db, int iDb){
  Btree *p = db->aDb[iDb].pBt;
  return p ? sqlite3PagerFile(sqlite3BtreePager(p)) : 0;
}

static int inTransaction(sqlite3 *db){
  Btree *p = db->aDb[0].pBt;
  return !db->autoCommit || (p && sqlite3BtreeTxnState(p)!=SQLITE_TXN_NONE);
}

/* Both called with the connection mutex and all b-tree locks held. */
static int attachCodec(sqlite3 *db, int iDb, const void *key, int keyLength){
  Btree *p;
  int rc;
  if( iDb<0 || iDb>=db->nDb ) return SQLITE_ERROR;
  p = db->aDb[iDb].pBt;
  if( p==0 ) return SQLITE_OK;
  rc = sqlCodecFileAttach(mainFile(db, iDb), key, keyLength);
  if( rc==SQLITE_OK ){
    /* Asks a new database for the codec's reserve; a database whose page
    ** size is fixed keeps the reserve it has. */
    sqlite3BtreeSetPageSize(p, 0, 32, 0);
    /* The codec learns the layout now: a new database may write pages
    ** (a spilled cache) before page 1 and its header. */
    sqlCodecFileLayout(mainFile(db, iDb), sqlite3BtreeGetPageSize(p),
                       sqlite3BtreeGetReserveNoMutex(p));
  }
  return rc;
}

int sqlCodecAttach(sqlite3 *db, int iDb, const void *key, int keyLength){
  int rc;
  if( !sqlite3SafetyCheckOk(db) ) return SQLITE_MISUSE_BKPT;
  sqlite3_mutex_enter(db->mutex);
  sqlite3BtreeEnterAll(db);
  rc = attachCodec(db, iDb, key, keyLength);
  sqlite3BtreeLeaveAll(db);
  sqlite3_mutex_leave(db->mutex);
  return rc;
}

int sqlCodecKey(sqlite3 *db, const void *key, int keyLength){
  int rc;
  if( !sqlite3SafetyCheckOk(db) ) return SQLITE_MISUSE_BKPT;
  sqlite3_mutex_enter(db->mutex);
  sqlite3BtreeEnterAll(db);
  rc = inTransaction(db) ? SQLITE_BUSY : attachCodec(db, 0, key, keyLength);
  sqlite3BtreeLeaveAll(db);
  sqlite3_mutex_leave(db->mutex);
  return rc;
}

static int usable(sqlite3 *db){
  Btree *p = db->aDb[0].pBt;
  int reserve, size;
  if( p==0 ) return 0;
  reserve = sqlite3BtreeGetReserveNoMutex(p);
  size = sqlite3BtreeGetPageSize(p);
  return reserve>=32 && (size-reserve)%16==0;
}

int sqlCodecUsable(sqlite3 *db){
  int rc;
  if( !sqlite3SafetyCheckOk(db) ) return 0;
  sqlite3_mutex_enter(db->mutex);
  sqlite3BtreeEnterAll(db);
  rc = usable(db);
  sqlite3BtreeLeaveAll(db);
  sqlite3_mutex_leave(db->mutex);
  return rc;
}

void sqlCodecGetKey(sqlite3 *db, int iDb, const void **key, int *keyLength){
  *key = 0;
  *keyLength = 0;
  (void)iDb;
  if( !sqlite3SafetyCheckOk(db) ) return;
  sqlite3_mutex_enter(db->mutex);
  if( db->aDb[0].pBt ) sqlCodecFileKey(mainFile(db, 0), key, keyLength);
  sqlite3_mutex_leave(db->mutex);
}

/*
** Re-encrypts every page of the main database inside one exclusive write
** transaction: each page is journalled (its image encoded with the old key)
** and rewritten with the new one. A failure or an interrupt puts the old key
** back and rolls the transaction back, so the file stays as it was.
*/
int sqlCodecRekey(sqlite3 *db, const void *key, int keyLength){
  int rc;
  Btree *p;
  if( !sqlite3SafetyCheckOk(db) ) return SQLITE_MISUSE_BKPT;
  sqlite3_mutex_enter(db->mutex);
  sqlite3BtreeEnterAll(db);
  /* As a statement does when it starts: an interrupt that came while
  ** nothing ran (a cancel of an idle connection) stops nothing later. */
  if( db->nVdbeActive==0 ) AtomicStore(&db->u1.isInterrupted, 0);
  p = db->aDb[0].pBt;
  if( p==0 ){
    rc = SQL_CANNOT_ENCRYPT;
  }else if( inTransaction(db) ){
    rc = SQLITE_BUSY;
  }else if( !usable(db) ){
    rc = SQL_CANNOT_ENCRYPT;
  }else if( sqlite3PagerIsreadonly(sqlite3BtreePager(p)) ){
    rc = SQLITE_READONLY;
  }else if( !sqlCodecFileHasCodec(mainFile(db, 0)) ){
    rc = SQL_CANNOT_ENCRYPT;
  }else{
    rc = sqlite3BtreeBeginTrans(p, 2, 0);
    if( rc==SQLITE_OK ){
      Pager *pager = sqlite3BtreePager(p);
      sqlite3_file *file = mainFile(db, 0);
      Pgno pending = (Pgno)(PENDING_BYTE/sqlite3BtreeGetPageSize(p)) + 1;
      int count = 0;
      Pgno n;
      sqlite3PagerPagecount(pager, &count);
      rc = sqlCodecFileStageKey(file, key, keyLength);
      for(n=1; rc==SQLITE_OK && n<=(Pgno)count; n++){
        DbPage *page;
        if( n==pending ) continue;
        rc = sqlite3PagerGet(pager, n, &page, 0);
        if( rc!=SQLITE_OK ) break;
        if( AtomicLoad(&db->u1.isInterrupted) ){
          AtomicStore(&db->u1.isInterrupted, 0);
          sqlite3PagerUnref(page);
          rc = SQLITE_INTERRUPT;
          break;
        }
        rc = sqlite3PagerWrite(page);
        sqlite3PagerUnref(page);
      }
      if( rc==SQLITE_OK ){
        rc = sqlite3BtreeCommit(p);
        if( rc==SQLITE_OK ) sqlCodecFileCommitKey(file);
      }
      if( rc!=SQLITE_OK ){
        sqlCodecFileRevertKey(file);
        sqlite3BtreeRollback(p, rc, 0);
      }
    }
  }
  sqlite3BtreeLeaveAll(db);
  if( rc!=SQLITE_OK ) sqlite3Error(db, rc);
  sqlite3_mutex_leave(db->mutex);
  return rc;
}

/* Error detail identifiers and arguments. */

int sqlGetErrorDetailId(sqlite3 *db){
  int id;
  if( db==0 || !sqlite3SafetyCheckSickOrOk(db) ) return -1;
  sqlite3_mutex_enter(db->mutex);
  id = db->detailId;
  sqlite3_mutex_leave(db->mutex);
  return id;
}

/* A copy of a null-terminated array of texts; a failed allocation gives
** none. */
static char **copyArguments(char **from){
  int n = 0, i;
  char **to;
  if( from==0 ) return 0;
  while( from[n] ) n++;
  to = sqlite3_malloc64(sizeof(char*)*((u64)n+1));
  if( to==0 ) return 0;
  for(i=0; i<n; i++){
    to[i] = sqlite3_mprintf("%s", from[i]);
    if( to[i]==0 ){
      while( i>0 ) sqlite3_free(to[--i]);
      sqlite3_free(to);
      return 0;
    }
  }
  to[n] = 0;
  return to;
}

char **sqlGetErrorDetailArgument(sqlite3 *db){
  char **copy;
  if( db==0 || !sqlite3SafetyCheckSickOrOk(db) ) return 0;
  sqlite3_mutex_enter(db->mutex);
  copy = copyArguments(db->detailArguments);
  sqlite3_mutex_leave(db->mutex);
  return copy;
}

char *sqlCopyErrorMessage(sqlite3 *db){
  const char *text = 0;
  char *copy;
  if( db==0 ) return sqlite3_mprintf("%s", sqlite3ErrStr(SQLITE_NOMEM));
  if( !sqlite3SafetyCheckSickOrOk(db) ){
    return sqlite3_mprintf("%s", sqlite3ErrStr(SQLITE_MISUSE));
  }
  sqlite3_mutex_enter(db->mutex);
  if( db->errCode==SQLITE_MISUSE ){
    text = sqlite3ErrStr(SQLITE_MISUSE);
  }else if( db->pErr && sqlite3_value_text(db->pErr) ){
    text = (const char*)sqlite3_value_text(db->pErr);
  }else if( db->conversionMessage && db->conversionMessage[0] ){
    text = db->conversionMessage;
  }else if( db->pVdbe && db->pVdbe->zErrMsg ){
    text = db->pVdbe->zErrMsg;
  }
  copy = text && text[0] ? sqlite3_mprintf("%s", text) : 0;
  sqlite3_mutex_leave(db->mutex);
  return copy;
}

int sqlSetErrorDetailArguments(sqlite3 *db, int count, ...){
  char **a;
  int i;
  va_list ap;
  if( db==0 ) return SQLITE_MISUSE;
  sqlite3_mutex_enter(db->mutex);
  sqlite3ClearDetailArguments(db);
  if( count>0 && (a = sqlite3_malloc64(sizeof(char*)*((u64)count+1)))!=0 ){
    va_start(ap, count);
    for(i=0; i<count; i++){
      const char *z = va_arg(ap, const char*);
      int n = va_arg(ap, int);
      a[i] = sqlite3_mprintf("%.*s", n<0 ? 0 : n, z ? z : "");
      if( a[i]==0 ){
        while( i>0 ) sqlite3_free(a[--i]);
        sqlite3_free(a);
        a = 0;
        break;
      }
    }
    va_end(ap);
    if( a ){
      a[count] = 0;
      db->detailArguments = a;
    }
  }
  sqlite3_mutex_leave(db->mutex);
  return SQLITE_OK;
}

int sqlAllocErrorDetailArguments(sqlite3 *db, int count){
  char **a;
  int i;
  if( db==0 ) return SQLITE_MISUSE;
  sqlite3_mutex_enter(db->mutex);
  sqlite3ClearDetailArguments(db);
  /* Each slot holds an empty text until it is set, so the array is always
  ** ended by its one null entry. */
  if( count>0 && (a = sqlite3_malloc64(sizeof(char*)*((u64)count+1)))!=0 ){
    for(i=0; i<count; i++){
      a[i] = sqlite3_mprintf("");
      if( a[i]==0 ){
        while( i>0 ) sqlite3_free(a[--i]);
        sqlite3_free(a);
        a = 0;
        break;
      }
    }
    if( a ){
      a[count] = 0;
      db->detailArguments = a;
    }
  }
  sqlite3_mutex_leave(db->mutex);
  return SQLITE_OK;
}

int sqlSetErrorDetailArgument(sqlite3 *db, int position, const char *text){
  int n = 0;
  char *copy;
  if( db==0 ) return SQLITE_MISUSE;
  sqlite3_mutex_enter(db->mutex);
  if( db->detailArguments ){
    while( db->detailArguments[n] ) n++;
  }
  if( position>=0 && position<n ){
    copy = sqlite3_mprintf("%s", text ? text : "");
    if( copy ){
      sqlite3_free(db->detailArguments[position]);
      db->detailArguments[position] = copy;
    }
  }
  sqlite3_mutex_leave(db->mutex);
  return SQLITE_OK;
}

void sqlClearErrorDetailArguments(sqlite3 *db){
  if( db==0 ) return;
  sqlite3_mutex_enter(db->mutex);
  sqlite3ClearDetailArguments(db);
  sqlite3_mutex_leave(db->mutex);
}

/* Column types and DATE values. */

/* The letter of an engine affinity, as the runtime reads it. */
static char affinityLetter(char aff){
  switch( aff ){
    case SQLITE_AFF_TEXT:    return 'a';
    case SQLITE_AFF_NUMERIC: return 'c';
    case SQLITE_AFF_INTEGER: return 'd';
    case SQLITE_AFF_REAL:    return 'e';
    case SQLITE_AFF_DATE:    return 'f';
    case SQLITE_AFF_BOOLEAN: return 'g';
    case SQLITE_AFF_OBJECT:  return 'h';
    case SQLITE_AFF_XML:     return 'A';
    case SQLITE_AFF_XMLLIST: return 'B';
    default:                 return 'b';
  }
}

char sqlAffinityType(const char *zType){
  if( zType==0 ) return 'c';
  return affinityLetter(sqlite3AffinityType(zType, 0));
}

char sqlColumnAffinity(sqlite3_stmt *pStmt, int iCol){
  sqlite3 *db = pStmt ? sqlite3_db_handle(pStmt) : 0;
  const char *zDb, *zTab, *zCol;
  char letter = 'b';
  Table *pTab;
  int i;
  if( db==0 ) return letter;
  zDb = sqlite3_column_database_name(pStmt, iCol);
  zTab = sqlite3_column_table_name(pStmt, iCol);
  zCol = sqlite3_column_origin_name(pStmt, iCol);
  if( zTab==0 || zCol==0 ) return letter;
  sqlite3_mutex_enter(db->mutex);
  sqlite3BtreeEnterAll(db);
  pTab = sqlite3FindTable(db, zTab, zDb);
  if( pTab && IsOrdinaryTable(pTab) ){
    for(i=0; i<pTab->nCol; i++){
      if( sqlite3StrICmp(pTab->aCol[i].zCnName, zCol)==0 ){
        letter = affinityLetter(pTab->aCol[i].affinity);
        break;
      }
    }
  }
  sqlite3BtreeLeaveAll(db);
  sqlite3_mutex_leave(db->mutex);
  return letter;
}

/*
** DATE values: a REAL of julian days, the time counted in milliseconds from
** the julian day's epoch (noon of -4713-11-24, proleptic Gregorian) and
** divided by 86,400,000. Below 2^26 days either way of that epoch the REAL
** tells every millisecond from its neighbours; farther off (from
** 179025-09-23 12:00 on, and up to -188450-01-26 12:00) neighbouring
** milliseconds share one REAL, so a date there cannot come back as it was
** bound: the bind refuses it and a value stored there reads as no date.
*/
#define JULIAN_MS_LIMIT (((i64)1<<26)*86400000)

/* Quotient rounded toward minus infinity (b > 0). */
static i64 floorDiv(i64 a, i64 b){
  return a>=0 ? a/b : -((-a+b-1)/b);
}

/*
** Days from 1970-01-01 of a proleptic Gregorian date; months outside 1 to
** 12 carry into the year. Integer arithmetic, valid for any int fields.
*/
static i64 daysFromCivil(i64 y, i64 m){
  i64 era, yoe, doy, doe;
  y += floorDiv(m-1, 12);
  m = (m-1) - floorDiv(m-1, 12)*12 + 1;
  if( m<=2 ) y--;
  era = floorDiv(y, 400);
  yoe = y - era*400;
  doy = (153*(m>2 ? m-3 : m+9) + 2)/5;
  doe = yoe*365 + yoe/4 - yoe/100 + doy;
  return era*146097 + doe - 719468;
}

/* The proleptic Gregorian date of a day counted from 1970-01-01. */
static void civilFromDays(i64 z, i64 *pY, int *pM, int *pD){
  i64 era, doe, yoe, doy, mp;
  z += 719468;
  era = floorDiv(z, 146097);
  doe = z - era*146097;
  yoe = (doe - doe/1460 + doe/36524 - doe/146096)/365;
  doy = doe - (365*yoe + yoe/4 - yoe/100);
  mp = (5*doy + 2)/153;
  *pD = (int)(doy - (153*mp + 2)/5 + 1);
  *pM = (int)(mp<10 ? mp+3 : mp-9);
  *pY = yoe + era*400 + (*pM<=2);
}

/*
** The milliseconds from the julian epoch of calendar fields (no time zone;
** each field carries into the next larger one); 0 when they lie outside
** what a DATE holds to the millisecond.
*/
static int fieldsToJulianMs(int Y, int M, int D, int h, int mi, int s,
                            int ms, i64 *pOut){
  /* Day 0 of 1970 is julian day number 2440588, which starts at noon. */
  i64 days = daysFromCivil(Y, M) + (i64)D - 1 + 2440588;
  i64 t;
  /* Far past the limit either way: refused before the product could
  ** overflow (2^32 days of 86,400,000 ms fit, and the time fields add
  ** less than 2^63 more). */
  if( days<-((i64)1<<32) || days>((i64)1<<32) ) return 0;
  t = days*86400000 - 43200000 + (i64)h*3600000 + (i64)mi*60000
      + (i64)s*1000 + (i64)ms;
  if( t<=-JULIAN_MS_LIMIT || t>=JULIAN_MS_LIMIT ) return 0;
  *pOut = t;
  return 1;
}

int sqlBindDate(sqlite3_stmt *pStmt, int i, int year, int month, int day,
                int hours, int minutes, int seconds, int milliseconds){
  Vdbe *p = (Vdbe*)pStmt;
  int rc = vdbeUnbind(p, (u32)(i-1));
  if( rc==SQLITE_OK ){
    Mem *pVar = &p->aVar[i-1];
    i64 t;
    if( fieldsToJulianMs(year, month, day, hours, minutes, seconds,
                         milliseconds, &t) ){
      /* Exact below 2^53: one rounding, the division's. */
      sqlite3VdbeMemSetDouble(pVar, (double)t/86400000.0);
      if( pVar->flags & MEM_Real ) pVar->flags |= MEM_Date;
    }else{
      /* The parameter stays unbound (NULL), and the statement is not run
      ** with another date in its place. */
      rc = SQLITE_MISMATCH;
      sqlite3ErrorWithMsg(p->db, rc, "date out of the range a DATE holds");
      p->db->detailId = -1;
    }
    sqlite3_mutex_leave(p->db->mutex);
  }
  return rc;
}

void sqlJulianDayToFields(double julianDay, double *year, double *month,
                          double *day, double *hour, double *minute,
                          double *second, double *millisecond){
  double product, error, nearest;
  i64 ms, days, tod, Y;
  int M, D;
  if( !(julianDay>-(double)(1<<26) && julianDay<(double)(1<<26)) ){
    /* NaN, or beyond what a DATE holds: no date. */
    *year = *month = *day = *hour = *minute = *second = *millisecond = NAN;
    return;
  }
  /* The nearest whole millisecond of the exact product: fma gives the
  ** rounding error of the product, so no second rounding moves it. */
  product = julianDay*86400000.0;
  error = fma(julianDay, 86400000.0, -product);
  nearest = nearbyint(product);
  ms = (i64)nearest + (i64)nearbyint((product - nearest) + error);
  days = floorDiv(ms + 43200000, 86400000);
  tod = ms + 43200000 - days*86400000;
  civilFromDays(days - 2440588, &Y, &M, &D);
  *year = (double)Y;
  *month = M;
  *day = D;
  *hour = (double)(tod/3600000);
  *minute = (double)(tod/60000%60);
  *second = (double)(tod/1000%60);
  *millisecond = (double)(tod%1000);
}

/* ATTACH: the key of the new database at iDb, called by the attach function
** with the connection mutex held. */
int sqlite3AttachKey(sqlite3 *db, int iDb, sqlite3_value *pKey,
                     const char *zFile, char **pzErr){
  int rc = SQLITE_OK;
  switch( sqlite3_value_type(pKey) ){
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      *pzErr = sqlite3MPrintf(db, "Invalid key value");
      sqlite3DetailError(db, 2109, 0);
      return SQLITE_ERROR;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void *key = sqlite3_value_blob(pKey);
      int keyLength = sqlite3_value_bytes(pKey);
      sqlite3BtreeEnterAll(db);
      rc = attachCodec(db, iDb, key, keyLength);
      sqlite3BtreeLeaveAll(db);
      return rc;
    }
    default: {
      /* No key: a file takes the main database's key, so that a copy
      ** attached without one is encrypted like the main database.
      ** Temporary and in-memory databases keep their own keying. */
      const void *key = 0;
      int keyLength = 0;
      if( zFile[0]==0 || strcmp(zFile, ":memory:")==0 ) return SQLITE_OK;
      sqlite3BtreeEnterAll(db);
      if( db->aDb[0].pBt ) sqlCodecFileKey(mainFile(db, 0), &key, &keyLength);
      if( key && keyLength>0 ) rc = attachCodec(db, iDb, key, keyLength);
      sqlite3BtreeLeaveAll(db);
      return rc;
    }
  }
}
