// older/natives/file_reference_natives.h: the older script model's
// FileReference (native table 2204) and FileReferenceList (2205) over the
// player's file references (api/files/filereference). The object's native
// data is its owner record, which reports the record's events through the
// object's "broadcastMessage" ("onSelect", "onCancel", "onOpen",
// "onProgress", "onComplete", "onIOError", "onSecurityError",
// "onHTTPError", "onUploadCompleteData"). Player thread only.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

namespace filereference {
class FileReference;
}

inline constexpr std::int32_t kFileReferenceNativeTable = 2204;
inline constexpr std::int32_t kFileReferenceListNativeTable = 2205;
// Native data kind of a FileReference object (its owner record).
inline constexpr std::uint8_t kKindFileReference = 42;

// Table 2204: 0 browse(typelist), 1 upload(url, fieldName, testUpload),
// 2 download(url, defaultName), 3 cancel(), 200 set-up of the object (the
// first argument's, else this), 300 name, 301 type, 303 size, 307 creator,
// 309 and 310 postData read and write. Answers false where a setting,
// the user-action rule or the file's state refuses.
void fileReferenceNative(NativeCallInfo& call);
// Table 2205: 0 browse(typelist) of a list object ("fileList").
void fileReferenceListNative(NativeCallInfo& call);
// The record of a FileReference object, or null.
[[nodiscard]] filereference::FileReference* fileReferenceOf(ScriptObjectBase* object);
