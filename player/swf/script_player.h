// player/swf/script_player.h: ScriptPlayer, one loaded movie and its root
// timeline. It takes the movie's bytes as they stream in (validates the file
// header, inflates CWS files, keeps the uncompressed file in one buffer that
// never moves), reads the movie header, counts the frames whose tags are all
// present, shows the first frame through its host, and owns the movie's
// character dictionary. Once the load status is non-zero, further SWF data is
// ignored until reset(). It is also the script side of the movie
// (ScriptMovie): its toplevel, symbol-class table and parameter object, and
// the share of its data block that script buffers over its DoABC bytes hold.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gc/write_barrier.h"
#include "player/swf/character_dictionary.h"
#include "player/core/geometry.h"
#include "player/core/script_atom.h"
#include "player/core/script_movie.h"
#include "player/swf/movie_record_table.h"
#include "player/swf/script_thread.h"
#include "player/swf/sorted_int_map.h"
#include "player/swf/swf_inflater.h"

class MovieBuffer;
class ScriptPlayer;
class ScriptSecurityContext;
class SharedDataBlock;

// One URL text of a movie and whether it was re-encoded for the movie's real
// SWF version (UTF-8 from version 6 on, the system code page below).
struct MovieUrl {
  std::string text;
  bool converted = false;
};

// The movies that read one SWF buffer: the movie that loaded it and the
// movies whose clips were made from its data. Once the owner has gone while
// others still use it, the record keeps the buffer until the last user
// leaves.
struct SharedBufferRecord {
  std::int32_t useCount = 0;
  std::vector<ScriptPlayer*> users;  // the owner included while it uses the buffer
  ScriptPlayer* owner = nullptr;
  std::unique_ptr<MovieBuffer> keptBuffer;
  // Where script buffers share the owner's data block, the record keeps the
  // buffer through a share of that block instead (dropped with the record).
  DataBlockShare* keptShare = nullptr;
  const MovieBuffer* sharedView = nullptr;
  [[nodiscard]] const MovieBuffer* kept() const { return keptBuffer ? keptBuffer.get() : sharedView; }
  ~SharedBufferRecord();
};

// What a load's data is for. The older script model's objects and the
// conversions of its target values are the host's.
struct LoadTarget {
  enum class Kind : std::uint8_t {
    kMovie,   // the player itself is the loaded movie
    kObject,  // text for a script object, which receives "onData"
    kPath,    // variables for the clip at a target path
    kLevel,   // variables for the movie at a level
  };
  Kind kind = Kind::kMovie;
  const void* object = nullptr;  // kObject: the host's identity of the object
  std::string path;              // kPath
  std::int32_t level = 0;        // kLevel
};

// The ring buffer of a streamed sound's bytes while they become frames.
struct SoundRing {
  static constexpr std::int32_t kSize = 10000;
  std::uint8_t data[kSize];
  std::int32_t read = 0;   // next byte to take
  std::int32_t count = 0;  // bytes held
  [[nodiscard]] std::int32_t freeSpace() const { return kSize - count; }
  // Copies n bytes from offset past the read position, wrapping; false when
  // fewer are held.
  bool peek(std::int32_t offset, std::uint8_t* out, std::int32_t n) const;
  void add(const std::uint8_t* bytes, std::int32_t n);
  void skip(std::int32_t n);
};

// A counted handle that outlives its movie (player is null afterwards).
struct ScriptPlayerHandle {
  ScriptPlayer* player = nullptr;
  std::int32_t count = 0;

  // Holders that read the movie's own data (the engine fonts of its font
  // characters) after the player let go of the movie: while any is left the
  // player keeps a dropped movie instead of freeing it.
  std::int32_t keepCount = 0;

  void addRef() { ++count; }
  // Frees the handle when the count reaches 0.
  void release();
  // A counted reference that also keeps the movie; unkeep gives both back.
  void keep() {
    ++keepCount;
    addRef();
  }
  void unkeep() {
    --keepCount;
    release();
  }
};

class ScriptPlayer : public BehaviorListScriptThread, public ScriptMovie {
 public:
  // Load status codes.
  static constexpr std::int16_t kStatusBadHeader = -1;
  static constexpr std::int16_t kStatusNoMemory = -2;
  static constexpr std::int16_t kStatusInflateFailed = -4;
  static constexpr std::int16_t kStatusCorrupt = -5;
  // framesLoaded once the whole file is present.
  static constexpr std::int32_t kAllFramesLoaded = 16000;
  // Load-method flags of the request that loaded the movie.
  static constexpr std::uint32_t kLoadedByNewerLoader = 0x8;
  static constexpr std::uint32_t kStreamingSoundLoad = 0x800;
  // The character of the root clip the player makes for a timeline.
  static constexpr std::uint16_t kRootClipCharacterId = 0xFFFE;

  // The movie is bound to its host's player from construction to
  // destruction (setCorePlayer runs here).
  explicit ScriptPlayer(MovieHost& host);
  ~ScriptPlayer() override;
  // The movie becomes its own main timeline and that timeline gets its
  // script object from the player's model. The object is made before the
  // movie's header and security context are known: the model gives it both
  // once they are (scriptIdentityKnown).
  void setCorePlayer();
  // The movie's SWF version and security context are settled (header
  // checked, media or unknown content given its context, or both copied
  // from the movie whose data it shares): the main timeline's script object
  // takes them.
  void scriptIdentityKnown();

  // Virtual operations; the loader kinds override them.
  virtual bool isNetStreamLoader() const { return false; }
  // One piece of the load's stream from the transport. The first bytes say
  // what arrives: SWF data and text go to pushSwfData as they come; a JPEG,
  // PNG or GIF image or an MP3 sound is kept until it can be turned into a
  // movie of its own (movie_loading.cpp).
  virtual void streamData(const std::uint8_t* bytes, std::int32_t count);
  // The transport has delivered the last byte: what the sniff buffer holds
  // is converted or flushed.
  virtual void streamDone();
  virtual bool isDebugInfoLoader() const { return false; }
  // The total length the transport announced before the data.
  virtual void setBytesTotal(std::int32_t count);
  // One piece of the movie's data; failures go to the status.
  virtual void pushSwfData(const std::uint8_t* bytes, std::int32_t count);
  // The stream ended (ok false: it failed); swfVersion converts loaded text.
  // Raises the load's events, or hands text and variables to their target.
  // False when the player deleted itself (one-shot loads: text, variables,
  // policy files, debug information, cancelled loads): the caller must not
  // touch it any more.
  [[nodiscard]] virtual bool swfDataComplete(bool ok, std::int32_t swfVersion);
  // The transport's end of a stream: streamDone, then swfDataComplete. False
  // when the player is gone.
  [[nodiscard]] bool finishStream(bool ok, std::int32_t swfVersion);
  // The access decision that held the load back (m_holdState
  // kHoldForPermission) has arrived: allowed, the held data and a held
  // completion go on; refused, the load ends as failed. False when the
  // player is gone (a one-shot load ended).
  [[nodiscard]] bool goOn(bool allowed);

  // Reads the movie header once enough bytes are present and counts the
  // frames completed since the last call.
  void readMovieHeader();
  // After data arrived: shows the first frame when it can, or runs a loaded
  // movie's load step.
  void processData();
  // Stage size in pixels; false while the status is non-zero or the movie
  // header is not read.
  bool getStageSize(std::int32_t& width, std::int32_t& height) const;
  // Matrices in float form: a version above 7, or else the movie that
  // holds this movie's root clip uses those rules.
  [[nodiscard]] bool usesSwf8Rules() const;
  // The header's version once known; before, the version of the root
  // object's parent (0 below 6), or 10 without one.
  std::int32_t swfVersion() const;
  // Returns every load field to its initial value; the same movie object
  // can then load a new file from its first byte.
  void reset();
  // Makes the movie's root clip when it has none (a level's movie that
  // only holds loaded variables shows an empty one); false when the stage
  // refused it.
  bool ensureRootClip();
  // Created on first use with count 1 (the movie's own reference); later
  // calls return it without adding a reference.
  ScriptPlayerHandle* getHandle();
  // Holders of the handle see the movie gone (a later getHandle makes a new
  // one): loads still under way let go of it.
  void dropHandle();
  // Some holder of its handle (old or current) still reads the movie's data.
  [[nodiscard]] bool keptByHolders() const;
  void markLoadComplete();
  // A scratch array of at least count points, reallocated (contents dropped)
  // to max(count, 64) when smaller.
  SPOINT* getPointBuffer(std::int32_t count);
  // The anti-aliasing settings tables of the movie's texts, made (empty) by
  // the host on first use; null when the host makes none.
  CsmTables* getCsmTables();
  // The text renderer settings scripts give the movie: the anti-aliasing
  // override (1 on, 0 off, kNoAntiAliasOverride: none) and the maximum
  // level; both return to these values at a reset.
  static constexpr std::int32_t kNoAntiAliasOverride = 999;
  static constexpr std::int32_t kDefaultMaxLevel = 4;
  std::int32_t m_antiAliasOverride = kNoAntiAliasOverride;
  std::int32_t m_maxLevel = kDefaultMaxLevel;
  // Replaces the response headers of the movie's network load.
  void setResponseHeaders(std::unique_ptr<ResponseHeaders> headers) { m_responseHeaders = std::move(headers); }
  [[nodiscard]] const ResponseHeaders* responseHeaders() const { return m_responseHeaders.get(); }
  // The loaded data as UTF-8 text for variable and XML loads: a UTF-16
  // byte-order mark (either order) converts the rest from UTF-16, a UTF-8
  // mark is skipped, otherwise the bytes are taken as they are, or converted
  // from the system code page when the player uses it (recordCodePageUse then
  // tells the player it was used). The text ends at the first NUL.
  [[nodiscard]] std::string getDataText(bool recordCodePageUse) const;
  // The movie's URL or the final one its load reached.
  [[nodiscard]] const std::string& urlText(bool finalUrl) const { return finalUrl ? m_finalUrl.text : m_url.text; }

  // Lets another movie read this movie's buffer (clips made from this
  // movie's data); the record is made on first use.
  void shareBufferWith(ScriptPlayer& user);
  [[nodiscard]] SharedBufferRecord* sharedBuffer() const { return m_sharedBuffer; }

  // The debugger decision: reads the complete tags of the first frame (from
  // the movie header on) until a ShowFrame ends the scan or a debugger tag
  // (63 DebugID, 64 EnableDebugger2) decides the player's debugger mode and
  // requests the debug information of an older-model movie. The scan ends
  // too when the whole file has been seen.
  void scanDebuggerTags();

  // The character dictionary.
  SCharacter* createCharacter(std::uint16_t id) { return m_dictionary.create(this, id); }
  SCharacter* findCharacter(std::uint16_t id) const { return m_dictionary.find(id); }
  // The edit-text character that text fields made by script share (both
  // script models use id 65529), made on first use with no DefineEditText
  // record, so the engine takes its defaults; null when it cannot be made.
  static constexpr std::uint16_t kScriptTextFieldCharacterId = 65529;
  SCharacter* scriptTextFieldCharacter();
  // The movie's own definition of the id: null for an import placeholder,
  // whose target belongs to the source movie. Tags that add to a definition
  // (font info, scaling grids, video frames, button extras, text settings,
  // symbol classes, init actions) go through this: a movie's tags change
  // only its own characters, never a source's, whose data would keep
  // pointers into the importer's buffer (and the importer pointers to the
  // source's records) once either unloads.
  SCharacter* findOwnDefinition(std::uint16_t id) const;
  // A character the display list still shows is retired instead of freed,
  // whatever immediate says, and freed by releaseRetiredCharacters once it
  // has left the display.
  void freeCharacter(std::uint16_t id, bool immediate);
  void releaseRetiredCharacters() { m_dictionary.releaseRetired(host()); }
  // Drops every name table entry of the character (fonts, exports).
  void forgetCharacterNames(const SCharacter* character);
  void clearCharacterNames();
  const CharacterDictionary& dictionary() const { return m_dictionary; }

  // The 16-byte identifier of a DebugID tag; the player's debugger hook
  // that would then be told does nothing in this system.
  void setDebugId(const std::uint8_t* id);
  [[nodiscard]] bool hasDebugId() const { return m_hasDebugId; }
  [[nodiscard]] const std::uint8_t* debugId() const { return m_debugId; }

  // The uncompressed file (null before the header is accepted).
  const std::uint8_t* buffer() const;
  // Bytes of the buffer that reads may touch (committed for a streamed
  // movie, allocated for a data load).
  std::size_t bufferCapacity() const;
  bool isComplete() const { return m_totalLength >= 0 && m_bytesLoaded >= m_totalLength; }
  bool isCompressed() const { return m_compressed; }

  // Load state.
  std::int32_t m_headerBytes = 0;
  std::uint8_t m_headerBuf[8] = {};
  std::int32_t m_totalLength = -1;
  std::int32_t m_bytesLoaded = 0;
  std::int32_t m_version = 0;
  bool m_versionAbove6 = false;
  std::uint32_t m_fileAttributes = 0;
  bool m_isActionScript3 = false;
  bool m_headerChecked = false;
  bool m_headerParsed = false;
  SRECT m_frameRect{0, 1440, 0, 1440};
  double m_frameRate = 0;
  double m_frameInterval = 1.0;
  std::int32_t m_scanPos = 0;
  std::int32_t m_framesLoaded = -1;
  std::int32_t m_bytesTotalHint = 0;
  std::uint32_t m_loadMethodFlags = 0;
  std::int32_t m_loadKind = 0;
  bool m_loadComplete = false;
  bool m_loadStepDone = false;
  bool m_keepCharacters = false;
  // A movie the player made to hold a level (not root content): its root
  // timeline plays only for a streaming-sound load, and it gets its root
  // clip when its load completes.
  bool m_levelMovie = false;
  // The older-model init of a newer-model loader's content was sent.
  bool m_initSent = false;
  bool m_debuggerScan = true;
  // The movie's sound is switched off: its timelines start no sounds.
  bool m_soundDisabled = false;
  // The user moved the focus with Tab in this movie (keyboard navigation
  // has started): from then on a press on an object that takes the focus
  // moves the focus to it. Off again once the movie is reset or unloaded.
  bool m_tabFocusEnabled = false;
  // A data load (variables, XML) for a script object, a streamed-sound
  // movie or a policy file: the bytes are collected, not read as a movie.
  bool m_hasScriptTarget = false;
  bool m_hasSoundRing = false;
  bool m_isPolicyFileLoad = false;
  // Two sorted maps emptied with the movie's tables.
  SortedIntMap m_sortedMaps[2];
  // The first of the movie's record tables: the reset frees its records.
  MovieRecordTable m_recordTable;
  // The URL records: the movie's URL, its base, and the request's address
  // and the final address its load reached.
  MovieUrl m_url, m_baseUrl, m_requestUrl, m_finalUrl;
  // Recorded when a Loader's load of the movie completes (m_finalUrl is
  // then the address the data came from): whether that address kept the
  // origin of the requested one, for which the security context was made.
  bool m_finalUrlRecorded = false;
  bool m_finalUrlSameOrigin = false;
  ScriptSecurityContext* m_securityContext = nullptr;
  // The movie's URL is shown to code that may not read its content only as
  // its server root (LoaderInfo.url).
  bool m_urlHidden = false;
  // The movie's security domains are its own, shared with no other movie.
  bool m_isolatedDomain = false;
  // The movie's first JPEGTables tag whose tables read (inside the movie
  // buffer), shared by its DefineBits images; null until then. The tables
  // are read when an image first needs them, or when a later JPEGTables tag
  // comes: until then m_jpegTablesChecked is false and these name the first
  // tag's tables, which are dropped if they turn out not to read.
  const std::uint8_t* m_jpegTables = nullptr;
  std::int32_t m_jpegTablesLength = 0;
  bool m_jpegTablesChecked = false;
  // ---- routing and completion of loads (movie_loading.cpp, media_movies.cpp) ----
  static constexpr std::uint32_t kWholeSoundLoad = 0x1000;
  static constexpr std::uint32_t kSoundLoads = kStreamingSoundLoad | kWholeSoundLoad;
  // What a load's stream holds (m_loadKind).
  static constexpr std::int32_t kContentUnknown = 0;
  static constexpr std::int32_t kContentSwfOrText = 1;
  static constexpr std::int32_t kContentJpeg = 2;
  static constexpr std::int32_t kContentWholeMp3 = 4;
  static constexpr std::int32_t kContentStreamedMp3 = 8;
  static constexpr std::int32_t kContentPng = 16;
  static constexpr std::int32_t kContentGif = 32;
  // m_holdState while a permission check holds incoming data back.
  static constexpr std::int32_t kHoldForPermission = 4;
  // The most an announced length reserves for the sniff buffer at once:
  // an announcement is the server's claim, not data; more grows as it comes.
  static constexpr std::int32_t kSniffReserveLimit = 1 << 20;

  // Sets what the load is for; a target other than the movie makes the load
  // a data load whose bytes are kept, not read as a movie.
  void setLoadTarget(const LoadTarget& target);
  [[nodiscard]] const LoadTarget& loadTarget() const { return m_target; }
  // Appends to the sniff buffer: the first piece sizes it (the announced
  // total, at most kSniffReserveLimit, unless none was announced or the load
  // is a streaming sound); later pieces grow it by max(piece, held / 5). A
  // piece that cannot be held is dropped.
  void appendSniffData(const std::uint8_t* bytes, std::int32_t count);
  [[nodiscard]] const std::uint8_t* sniffData() const { return m_sniffBuffer.get(); }
  [[nodiscard]] std::int32_t sniffLength() const { return m_sniffLength; }
  [[nodiscard]] std::int32_t sniffCapacity() const { return m_sniffCapacity; }
  [[nodiscard]] std::int64_t bytesReceived() const { return m_bytesReceived; }
  // The load's progress as listeners see it: the bytes received against the
  // total the server announced; without an announced total, once the header
  // gave the file's length, the bytes the movie holds against that length
  // (the bytes received of a compressed file never reach it). Never
  // negative, and held at the 32-bit limit.
  void progressCounts(std::int32_t& loaded, std::int32_t& total) const;
  // Bytes handed to streamData so far; 64 bits, as a load may go on past
  // 2 GiB.
  std::int64_t m_bytesReceived = 0;
  void freeSniffBuffer();
  // A whole image (mediaKind 1 JPEG, 2 PNG, 3 GIF) or MP3 file (0) as a
  // movie of its own, pushed as the movie's data; nothing for an image
  // whose header cannot be read.
  void wrapMediaAsMovie(const std::uint8_t* data, std::int32_t length, std::int32_t mediaKind);
  // Newly arrived MP3 bytes as more frames of the growing streaming-sound
  // movie, pushed as they are written.
  void streamSoundAsMovie(const std::uint8_t* data, std::int32_t length);
  // The first MP3 frame of the data: a frame header whose frame fills the
  // data or is followed by another header; -1 when none. With resumeAt the
  // scan starts there and, finding none, leaves there the first position
  // that more data behind these bytes may still make a frame (so a growing
  // buffer is scanned about once).
  [[nodiscard]] static std::int32_t findMp3Frame(const std::uint8_t* data, std::int32_t length,
                                                 std::int32_t* resumeAt = nullptr);

  std::int32_t m_holdState = 0;
  std::vector<std::uint8_t> m_heldData;
  bool m_completePending = false;  // the stream ended while data was held
  bool m_loadNotified = false;     // the movie's load event was raised
  bool m_finished = false;         // set just before a one-shot loader deletes itself
  bool m_deleteWhenDone = false;   // cancelled: the player goes at completion, silently
  bool m_opened = false;           // the response began
  bool m_refused = false;          // refused as an attachment or for its script model
  // The newer script model's Loader of this load (the display API's
  // identity) and its deblocking value; null for the older model's loads.
  const void* m_loader = nullptr;
  double m_loaderDeblocking = 0;
  // The security context of the code that asked for this movie (through a
  // newer-model Loader, or a load into a level); null for other loads.
  ScriptSecurityContext* m_requesterContext = nullptr;
  // The requester's context as the first final-URL check of the load that
  // approved it recorded it (set once per load; a reset clears it).
  ScriptSecurityContext* m_checkedRequester = nullptr;
  // A same-host load gave the main timeline's script object its requester's
  // context: the object keeps it when the header is read. Each load of the
  // movie decides it anew, and a reset (new content) clears it.
  bool m_scriptContextFromRequester = false;
  // Where the movie's main timeline shows its root clip: on the stage (the
  // root movie and the movies of levels), inside the clip its load target
  // value names (a movie loaded into a clip or sprite; nothing shows once
  // that clip has gone), or nowhere (a plain movie nobody placed).
  enum class RootPlacement : std::uint8_t { kStage, kInTargetClip, kNowhere };
  RootPlacement m_rootPlacement = RootPlacement::kStage;
  // 0 ordinary; 1 imported into the loader's security domain; 2 bytes
  // handed to a loader.
  std::int32_t m_securityMode = 0;
  // The asynchronous operation that issued the request.
  std::int32_t m_requestId = 0;
  // The clock while a load runs; -1 once a movie load completed.
  double m_loadTimestamp = 0;
  // The streamed-sound movie being written.
  bool m_soundFrameDone = false;
  std::int64_t m_soundSampleCarry = 0;
  // When the streaming sound's read-ahead last met the end of the loaded
  // data (millisecond clock); negative until it has.
  double m_lastDataMs = -1;
  std::int32_t m_soundFramesWritten = 0;
  double m_soundDuration = 0;
  double m_soundFrameTime = 0;

  // ---- names of characters (font_tags.cpp, movie_assets.cpp) ----
  // Font keys (fontNameKey: style character and name) to the first font of
  // that name and style: fonts of the older font tags, and outline fonts.
  std::map<std::string, SCharacter*> m_fontNames;
  std::map<std::string, SCharacter*> m_outlineFontNames;
  // ExportAssets: names to characters, and each exported character's name.
  std::map<std::string, SCharacter*> m_exports;
  std::map<const SCharacter*, std::string> m_exportNames;
  // Names this movie imported, to the ids of their placeholders.
  std::map<std::string, std::uint16_t> m_importedNames;

  // ---- asset imports (movie_assets.cpp) ----
  // All data is in, the movie is sound and its timeline has read its last
  // frame: its exports are all known.
  [[nodiscard]] bool isReady() const;
  // The dispatcher's gate: true when the movie waits for no import source.
  // Otherwise, once the source is there and ready, resolves the import (a
  // level movie then reads its definition tags to its last frame) and
  // answers whether the wait is over.
  bool resolveImportWait();
  // Resolves the kept import against the source: at once when the two
  // movies share their security identity, else after the host's decision.
  void resolveImportSource(ScriptPlayer& source);
  // The host's answer to an import decision it was asked for.
  void importAccessDecided(ScriptPlayer& source, bool allowed);
  // Makes the placeholders of the kept import tag (with access) or reports
  // the refusal, then lets the held-back actions run.
  void completeImports(ScriptPlayer& source, bool allowed);
  // Placeholders that lead into the source movie lead nowhere from now on
  // (the source is going away or loads another file).
  void dropImportsFrom(const ScriptPlayer& source);
  // Lets go of the import links both ways: importers' placeholders into this
  // movie lead nowhere, the wait and the sources are forgotten.
  void leaveImports();
  // The level of the movie waited for; -1 when none.
  std::int32_t m_importWaitLevel = -1;
  // The import tag waited on: its code and its body in the movie buffer.
  std::uint16_t m_importTagCode = 0;
  std::int32_t m_importTagPos = 0;
  std::int32_t m_importTagEnd = 0;
  bool m_importDecisionPending = false;
  // The movies this one imports from, and those that import from it.
  std::vector<ScriptPlayerHandle*> m_importSources;
  std::vector<ScriptPlayerHandle*> m_importers;
  // This movie's DoInitAction tags were queued for an importer.
  bool m_initActionsServed = false;
  // The network stream delivering the movie's data (an identity of the
  // network layer); null when the data does not come from one.
  const void* m_networkStream = nullptr;

  // ---- levels and load targets (movie_levels.cpp) ----
  // The next movie of the player's root chain or layer list.
  ScriptPlayer* m_nextMovie = nullptr;
  // The script object a sound load reports to (its ID3 data and "onLoad"),
  // held weakly; null when none is set or it has gone.
  void setSoundListener(ScriptObjectBase* object);
  [[nodiscard]] ScriptObjectBase* soundListener() const;
  // The script value a load is for (a clip reference, an object or another
  // value), held counted while the movie lives. A value that equals the
  // held one (boxes read as their values) is not stored again.
  void setLoadTargetValue(const ScriptAtom& value);
  [[nodiscard]] ScriptAtom loadTargetValue() const;

  MovieHost& host() const { return ScriptThread::host(); }

  // ---- the movie's script side ----
  // The movie's script toplevel, made (with the player's script core) on
  // first use; null when the player has no script core.
  zemplar::PlayerToplevel* ensureToplevel();
  // The movie's symbol-class table for its toplevel; null without a core.
  zemplar::SymbolClassTable* createSymbolTable();
  // The parameter object: for an ActionScript 3 movie a plain Object made
  // on first use and kept as a root; null for other movies or without a core.
  zemplar::ScriptObject* getParameters();
  // The LoaderInfo of the movie's root content when no Loader owns the
  // movie: made by the display API on first use and kept with the movie
  // until its content goes (reset).
  [[nodiscard]] zemplar::ScriptObject* rootLoaderInfo() const { return m_rootLoaderInfo.get(); }
  void setRootLoaderInfo(zemplar::ScriptObject* info);

  // ---- ScriptMovie ----
  [[nodiscard]] ScriptSecurityContext* scriptSecurityContext() override { return m_securityContext; }
  [[nodiscard]] ScriptDomain* scriptDomain() override;
  [[nodiscard]] std::int32_t scriptSwfVersion() override { return swfVersion(); }
  // The core's Stage binds to the root object of the root movie's (level
  // 0) stage; other movies make no stage.
  [[nodiscard]] void* stageCharacter() override;
  // The character of the main timeline's root clip, which a document class
  // links to; null before the clip exists, and for a timeline shown on its
  // stage's root.
  [[nodiscard]] SCharacter* rootCharacter() override;
  [[nodiscard]] const char* scriptURL() override { return m_url.text.empty() ? nullptr : m_url.text.c_str(); }
  // A share of the movie buffer, made on first use; null before the buffer.
  [[nodiscard]] DataBlockShare* dataBlockShare() override;
  [[nodiscard]] std::int32_t characterType(const SCharacter* character) override;
  void setCharacterClassBound(SCharacter* character, bool bound) override;

 protected:
  // The loaders' data buffer: grows to the bytes held plus the piece plus
  // 2049 when the piece does not fit (totalLength and the reader's end
  // follow the capacity); a failed allocation sets status -2 and drops the
  // piece. The buffer holds one more byte than its capacity, so that the
  // text it holds can always be NUL-terminated.
  void appendToDataBuffer(const std::uint8_t* bytes, std::int32_t count);
  void freeDataBuffer();
  [[nodiscard]] std::uint8_t* dataBuffer() { return m_dataBuffer.get(); }
  // The end of a one-shot load: frees the data, lets the player core forget
  // the player, and deletes it. Nothing may touch the player afterwards.
  void discard();

 private:
  bool isSwfDataLoad() const { return !m_hasScriptTarget && !m_hasSoundRing && !m_isPolicyFileLoad; }
  // ---- movie_loading.cpp ----
  // The sniffing path of streamData, for content whose kind is not yet
  // known or is an image or a sound.
  void sniffPiece(const std::uint8_t* bytes, std::int32_t count);
  // The completion of a load whose target is the movie itself.
  void completeMovieLoad(bool ok);
  // Hands loaded text to its script object, or variables to their clip,
  // then deletes the player.
  void completeTextLoad(bool ok, std::int32_t swfVersion);
  void completeVariablesLoad(std::int32_t swfVersion);
  // The loaded bytes as text: decoded by the byte-order mark and code page
  // for SWF 6 and later, taken as they are before.
  [[nodiscard]] std::string loadedText(std::int32_t swfVersion, bool recordCodePageUse) const;
  // The movie header of a streamed-sound movie, once its bytes are there.
  void readAppendedMovieHeader();
  // ---- media_movies.cpp ----
  void wrapSoundAsMovie(const std::uint8_t* data, std::int32_t length);
  void wrapImageAsMovie(const std::uint8_t* data, std::int32_t length, std::int32_t mediaKind);
  bool isInternalPlayer() const;
  void pushMovieData(const std::uint8_t* bytes, std::int32_t count);
  void pushOtherData(const std::uint8_t* bytes, std::int32_t count);
  bool acceptHeader();
  bool appendBody(const std::uint8_t* bytes, std::int32_t count);
  bool inflateBody(const std::uint8_t* bytes, std::int32_t count);
  // False while the first tag is not there yet or the load was refused.
  bool examineFirstTag();
  void countLoadedFrames();
  void syncReader();
  void clearLoadState();
  // Re-encodes the URL texts when the header's version and the version
  // assumed before lie on different sides of 6.
  void convertUrlsForVersion(std::int32_t assumedVersion);
  void requestDebugInfo();
  // Leaves the shared-buffer record; false when the buffer was left to its
  // other users (the movie must not free it).
  bool leaveSharedBuffer();
  // Replaces the data buffer by one of the capacity holding the bytes so
  // far; false (status -2) when it cannot be had.
  bool growDataBuffer(std::int64_t capacity);
  // The movie lets go of its buffer: to the host, to the movies that share
  // it, or to the last script buffer over its bytes.
  void releaseMovieBuffer();

  CharacterDictionary m_dictionary;
  std::unique_ptr<MovieBuffer> m_movieBuffer;
  // The movie's share of m_movieBuffer once script buffers may read it; the
  // buffer then belongs to the share's last holder when the movie lets go.
  SharedDataBlock* m_dataBlock = nullptr;
  // Counted, and traced through the root: a counted object that only a root
  // held would go at the next zero-count reap.
  Vxgc::RCPtr<zemplar::ScriptObject> m_parameters;
  std::unique_ptr<Vxgc::GCRoot> m_parametersRoot;  // keeps m_parameters
  Vxgc::RCPtr<zemplar::ScriptObject> m_rootLoaderInfo;
  std::unique_ptr<Vxgc::GCRoot> m_rootLoaderInfoRoot;  // keeps m_rootLoaderInfo
  LoadTarget m_target;
  std::unique_ptr<std::uint8_t[]> m_sniffBuffer;
  std::int32_t m_sniffLength = 0;
  std::int32_t m_sniffCapacity = 0;
  std::int32_t m_mp3ScanFrom = 0;  // where the next MP3 scan of the sniff buffer starts
  std::unique_ptr<SoundRing> m_soundRing;
  std::unique_ptr<std::uint8_t[]> m_dataBuffer;  // data loads
  std::int32_t m_dataCapacity = 0;
  std::unique_ptr<SwfInflater> m_inflater;
  bool m_compressed = false;
  ScriptPlayerHandle* m_handle = nullptr;
  // The dropped handle, while holders keep the movie through it.
  ScriptPlayerHandle* m_keptHandle = nullptr;
  std::vector<SPOINT> m_pointBuffer;
  std::unique_ptr<CsmTables> m_csmTables;
  std::unique_ptr<ResponseHeaders> m_responseHeaders;
  SharedBufferRecord* m_sharedBuffer = nullptr;
  // The load target value and the root that keeps it; made on first store.
  struct LoadTargetValue;
  std::unique_ptr<LoadTargetValue> m_loadTargetValue;
  struct SoundListener;
  std::unique_ptr<SoundListener> m_soundListener;
  std::int32_t m_debuggerScanPos = 0;  // the scan's next tag; 0 before the movie header
  std::uint8_t m_debugId[16] = {};
  bool m_hasDebugId = false;
};

// The held load target: a root over its own value, so the script object it
// names lives while the movie waits for its data.
struct ScriptPlayer::LoadTargetValue : Vxgc::GCRoot {
  explicit LoadTargetValue(Vxgc::GC* gc) : Vxgc::GCRoot(gc) {}
  RCScriptAtom value;
};

// The weak reference to a sound load's listener, kept alive by the root.
struct ScriptPlayer::SoundListener : Vxgc::GCRoot {
  explicit SoundListener(Vxgc::GC* gc) : Vxgc::GCRoot(gc) {}
  Vxgc::GCWeakRef* ref = nullptr;
};
