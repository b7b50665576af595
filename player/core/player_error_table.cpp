// player/core/player_error_table.cpp: the texts of the player's error ids.
// Rows marked "written here" are ids whose text the player's own documents
// do not quote; their texts follow the style of the others.
#include "player/core/player_error_table.h"

#include <cstring>

namespace zemplar {

namespace {

// Supplies the message text for a player error id, and the language index under which such texts
// are looked up. The rows are constant data sorted by id; a compile-time check proves the order,
// and findPlayerErrorText depends on it to bisect. PlayerDudCore gets the index once from
// playerErrorLanguageIndex and keeps it, then passes id and index to the search while debugging is
// on. A null result sends it on to the VM's own messages. Placeholders %1 to %6 stay in the text
// until formatErrorText fills them. Nothing here is written at run time, so the functions can be
// called in any order.
constexpr PlayerErrorRow kPlayerErrorRows[kPlayerErrorCount] = {
    {2000, "No active security context."},
    {2001, "Too few arguments were specified; got %1, %2 expected."},
    {2002, "Operation attempted on invalid socket."},
    {2003, "Invalid socket port number specified."},
    {2004, "One of the parameters is invalid."},
    {2005, "Parameter %1 is of the incorrect type. Should be type %2."},
    {2006, "The supplied index is out of bounds."},
    {2007, "Parameter %1 must be non-null."},
    {2008, "Parameter %1 must be one of the accepted values."},
    {2009, "This method cannot be used on a text field with a style sheet."},
    {2010, "Local-with-filesystem SWF files are not permitted to use sockets."},
    {2011, "The operation could not be completed because the object is in an invalid state."},  // written here
    {2012, "%1 class cannot be instantiated."},
    {2013, "Feature can only be used in Sprax Authoring."},
    {2014, "Feature is not available at this time."},
    {2015, "Invalid BitmapData."},
    {2017, "Only trusted local SWF files may use this feature."},  // written here
    {2018, "System.exit is only available in the standalone Sprax Player."},
    {2019, "The settings manager could not be reached."},  // written here
    {2020, "The operation cannot be performed while the object is in use."},  // written here
    {2021, "The operation requires an active network connection."},  // written here
    {2022, "Class %1 must inherit from DisplayObject to link to a symbol."},
    {2023, "Class %1 must inherit from Sprite to link to the root."},
    {2024, "An object cannot be added as a child of itself."},
    {2025, "The supplied DisplayObject must be a child of the caller."},
    {2026, "An error occurred navigating to the URL %1."},
    {2027, "Parameter %1 must be a non-negative number; got %2."},
    {2028, "Local-with-filesystem SWF file %1 cannot access Internet URL %2."},
    {2029, "This URLStream object does not have a stream opened."},
    {2030, "End of file was encountered."},
    {2031, "Socket Error."},
    {2032, "Stream Error."},
    {2033, "The supplied value is too large."},  // written here
    {2034, "An invalid digest was supplied."},
    {2035, "URL Not Found."},
    {2036, "Load Never Completed."},
    {2037, "Functions called in incorrect sequence, or earlier call was unsuccessful."},
    {2038, "File I/O Error."},
    {2039, "Invalid remote URL protocol. The remote URL protocol must be HTTP or HTTPS."},
    {2041, "Only one file browsing session may be performed at a time."},
    {2042, "The digest property is not supported by this load operation."},
    {2044, "Unhandled %1:."},
    {2046, "The loaded file did not have a valid signature."},  // written here
    {2047, "Security sandbox violation: %1: %2 cannot access %3."},
    {2048, "Security sandbox violation: %1 cannot load data from %2."},
    {2049, "Security sandbox violation: %1 cannot upload data to %2."},
    {2051, "Security sandbox violation: %1 cannot evaluate scripting URLs within %2 (allowScriptAccess is %3). Attempted URL was %4."},
    {2052, "Only String values may be registered as callback names."},  // written here
    {2053, "Security sandbox violation: %1 cannot clear an interval timer set by %2."},  // written here
    {2054, "The value of Security.exactSettings cannot be changed after it has been used."},
    {2055, "The print job could not be started."},
    {2056, "The print job could not be sent to the printer."},
    {2057, "The page could not be added to the print job."},
    {2058, "There was an error decompressing the data."},
    {2059, "Security sandbox violation: %1 cannot overwrite an ExternalInterface callback added by %2."},
    {2060, "Security sandbox violation: ExternalInterface caller %1 cannot access %2."},
    {2061, "The server connection was closed."},  // written here
    {2062, "The data could not be compressed."},  // written here
    {2063, "The connection has already been closed."},  // written here
    {2065, "The focus cannot be set for the target %1."},  // written here
    {2066, "The Timer delay specified is out of range."},
    {2067, "The ExternalInterface is not available in this container. ExternalInterface requires Internet Explorer ActiveX, Firefox, Mozilla 1.7.5 and greater, or other browsers that support NPRuntime."},
    {2068, "Invalid sound."},  // written here
    {2069, "The Loader class does not implement this method."},
    {2070, "Security sandbox violation: caller %1 cannot access Stage owned by %2."},
    {2071, "The Stage class does not implement this property or method."},
    {2073, "There was a problem saving the application to disk."},  // written here
    {2074, "The stage is too small to fit the download ui."},  // written here
    {2075, "The downloaded file is invalid."},  // written here
    {2077, "This filter operation cannot be performed with the specified input parameters."},
    {2078, "The name property of a Timeline-placed object cannot be modified."},
    {2079, "Classes derived from Bitmap can only be associated with defineBits characters (bitmaps)."},
    {2082, "Connect failed because the object is already connected."},  // written here
    {2083, "Close failed because the object is not connected."},  // written here
    {2084, "The AMF encoding of the arguments cannot exceed 40K."},  // written here
    {2085, "Parameter %1 must be non-empty string."},
    {2086, "A setting in the vxs.cfg file prohibits this FileReference request."},
    {2087, "The FileReference.download() file name contains prohibited characters."},
    {2088, "The Proxy class does not implement getProperty. It must be overridden by a subclass."},
    {2089, "The Proxy class does not implement setProperty. It must be overridden by a subclass."},
    {2090, "The Proxy class does not implement callProperty. It must be overridden by a subclass."},
    {2091, "The Proxy class does not implement hasProperty. It must be overridden by a subclass."},
    {2092, "The Proxy class does not implement deleteProperty. It must be overridden by a subclass."},
    {2093, "The Proxy class does not implement getDescendants. It must be overridden by a subclass."},
    {2094, "Event dispatch recursion overflow."},
    {2095, "%1 was unable to invoke callback %2."},
    {2096, "The HTTP request header %1 cannot be set via ActionScript."},
    {2097, "The FileFilter Array is not in the correct format."},
    {2098, "The loading object is not a .swf file, you cannot request SWF properties from it."},
    {2099, "The loading object is not sufficiently loaded to provide this information."},
    {2100, "The ByteArray parameter in Loader.loadBytes() must have length greater than 0."},
    {2101, "The String passed to URLVariables.decode() must be a URL-encoded query string containing name/value pairs."},  // written here
    {2102, "The before XMLNode parameter must be a child of the caller."},
    {2103, "XML recursion failure: new child would create infinite loop."},
    {2105, "The Proxy class does not implement nextNameIndex. It must be overridden by a subclass."},
    {2106, "The Proxy class does not implement nextName. It must be overridden by a subclass."},
    {2107, "The Proxy class does not implement nextValue. It must be overridden by a subclass."},
    {2108, "Scene %1 was not found."},
    {2109, "Frame label %1 not found in scene %2."},
    {2110, "The value of Security.disableDUD1Loading cannot be set unless the caller can access the stage and is in an ActionScript 3.0 SWF file."},
    {2111, "Security.disableDUD1Loading is true so the current load of the ActionScript 1.0/2.0 SWF file has been blocked."},
    {2112, "Provided parameter LoaderContext.ApplicationDomain is from a disallowed domain."},
    {2113, "Provided parameter LoaderContext.SecurityDomain is from a disallowed domain."},
    {2114, "Parameter %1 must be null."},
    {2115, "Parameter %1 must be false."},
    {2116, "The value of Security.disableDUD1Loading cannot be changed after it has been set."},  // written here
    {2118, "The LoaderInfo class does not implement this method."},
    {2119, "Security sandbox violation: caller %1 cannot access LoaderInfo.applicationDomain owned by %2."},
    {2121, "Security sandbox violation: %1: %2 cannot access %3. This may be worked around by calling Security.allowDomain."},  // written here
    {2122, "Security sandbox violation: %1: %2 cannot access %3. A policy file is required, but the checkPolicyFile flag was not set when this media was loaded."},
    {2123, "Security sandbox violation: %1: %2 cannot access %3. No policy files granted access."},
    {2124, "Loaded file is an unknown type."},  // written here
    {2125, "Security sandbox violation: %1 cannot use Runtime Shared Library %2 because crossing the boundary between ActionScript 1.0/2.0 and ActionScript 3.0 is not allowed."},  // written here
    {2126, "NetConnection object must be connected."},
    {2127, "FileReference POST data cannot be type ByteArray."},
    {2129, "Connection to %1 failed."},  // written here
    {2130, "Unable to flush SharedObject."},
    {2131, "Definition %1 cannot be found."},
    {2132, "NetConnection.connect cannot be called from a netStatus event handler."},
    {2133, "Callback %1 is not registered."},
    {2134, "Cannot create SharedObject."},
    {2136, "The SWF file %1 contains invalid data."},
    {2137, "Security sandbox violation: %1 cannot navigate window %2 within %3 (allowScriptAccess is %4). Attempted URL was %5."},
    {2138, "Rich text XML could not be parsed."},
    {2139, "SharedObject could not connect."},
    {2140, "Security sandbox violation: %1 cannot load %2. Local-with-filesystem and local-with-networking SWF files cannot load each other."},  // written here
    {2141, "Only one PrintJob may be in use at a time."},  // written here
    {2142, "Security sandbox violation: local SWF files cannot use the LoaderContext.securityDomain property. %1 was attempting to load %2."},
    {2143, "AccessibilityImplementation.get_accRole() must be overridden from its default."},  // written here
    {2144, "AccessibilityImplementation.get_accState() must be overridden from its default."},  // written here
    {2145, "Cumulative length of requestHeaders must be less than 8192 characters."},
    {2146, "Security sandbox violation: %1 cannot call %2 because the HTML/container parameter allowNetworking has the value %3."},
    {2147, "Forbidden protocol in URL %1."},
    {2148, "SWF file %1 cannot access local resource %2. Only local-with-filesystem and trusted local SWF files may access local resources."},
    {2149, "Security sandbox violation: %1 cannot make sxcommand calls to %2 (allowScriptAccess is %3)."},
    {2150, "An object cannot be added as a child to one of it's children (or children's children, etc.)."},
    {2151, "You cannot enter full screen mode when the settings dialog is visible."},
    {2152, "Full screen mode is not allowed."},
    {2153, "The URLRequest.requestHeaders array must contain only non-NULL URLRequestHeader objects."},
    {2154, "The NetStream Object is invalid.  This may be due to a failed NetConnection."},
    {2155, "The ExternalInterface.call() method %1 is not permitted."},  // written here
    {2156, "Port %1 may not be accessed using protocol %2. Calling SWF was %3."},
    {2157, "Rejecting URL %1 because the 'asfunction:' protocol may only be used for link targets, not for networking APIs."},
    {2158, "The NetConnection Object is invalid. This may be due to a dropped NetConnection."},  // written here
    {2159, "The SharedObject Object is invalid."},
    {2160, "The TextLine is INVALID and cannot be used to access the current state of the TextBlock."},
    {2161, "An internal error occured while laying out the text."},
    {2162, "The Shader output type is not compatible for this operation."},
    {2163, "The Shader input type %1 is not compatible for this operation."},
    {2164, "The Shader input %1 is missing or an unsupported type."},
    {2165, "The Shader input %1 does not have enough data."},
    {2166, "The Shader input %1 lacks valid dimensions."},
    {2167, "The Shader does not have the required number of inputs for this operation."},
    {2168, "The Shader input %1 has an unsupported channel count."},  // written here
    {2169, "The method %1 may not be used for browser scripting.  The URL %2 requested by %3 is being ignored.  If you intend to call browser script, use navigateToURL instead."},
    {2170, "Security sandbox violation: %1 cannot send HTTP headers to %2."},
    {2171, "The Shader object contains no byte code to execute."},
    {2172, "The ShaderJob is already running or finished."},
    {2173, "Unable to read object in stream.  The class %1 does not implement sprax.utils.IExternalizable but is aliased to an externalizable class."},
    {2174, "Only one download, upload, load or save operation can be active at a time on each FileReference."},
    {2175, "One or more elements of the content of the TextBlock has a null ElementFormat."},
    {2176, "Certain actions, such as those that display a pop-up window, may only be invoked upon user interaction, for example by a mouse click or button press."},
    {2177, "The Shader input %1 is too large."},
    {2178, "The Clipboard.generalClipboard object may only be accessed by application content."},  // written here
    {2179, "The Clipboard.generalClipboard object may only be read while processing a sprax.events.Event.PASTE event."},
    {2180, "It is illegal to move DUD1 content (AS1 or AS2) to a different part of the displayList when it has been loaded into DUD2 (AS3) content."},
    {2181, "The TextLine class does not implement this property or method."},
    {2182, "Invalid fieldOfView value.  The value must be greater than 0 and less than 180."},
    {2183, "Scale values must not be zero."},
    {2184, "The ElementFormat object is locked and cannot be modified."},
    {2185, "The FontDescription object is locked and cannot be modified."},
    {2186, "Invalid focalLength %1."},
    {2187, "Invalid orientation style %1.  Value must be one of 'Orientation3D.EULER_ANGLES', 'Orientation3D.AXIS_ANGLE', or 'Orientation3D.QUATERNION'."},
    {2188, "Invalid raw matrix. Matrix must be invertible."},
    {2189, "A Matrix3D can not be assigned to more than one DisplayObject."},
    {2190, "The attempted load of %1 failed as it had a Content-Disposition of attachment set."},
    {2191, "The Clipboard.generalClipboard object may only be written to as the result of user interaction, for example by a mouse click or button press."},
    {2192, "An unpaired Unicode surrogate was encountered in the input."},  // written here
    {2193, "Security sandbox violation: %1: %2 cannot access %3."},
    {2200, "The SystemUpdater class is not supported by this player."},  // written here
    {2201, "The requested update type is not supported on this operating system."},  // written here
    {2202, "Only one SystemUpdater action is allowed at a time."},  // written here
    {2203, "The requested SystemUpdater component cannot be updated."},  // written here
    {2204, "An update is already in progress."},  // written here
    {2205, "An unexpected error occurred while updating."},  // written here
    {3000, "Illegal path name."},
    {3001, "File or directory access denied."},
    {3002, "File or directory exists."},
    {3003, "File or directory does not exist."},
    {3004, "Insufficient file space."},
    {3005, "Insufficient system resources."},
    {3006, "Not a file."},
    {3007, "Not a directory."},
    {3008, "Read-only or write-protected media."},
    {3009, "Cannot move file or directory to a different device."},
    {3010, "Directory is not empty."},
    {3011, "Move or copy destination already exists."},
    {3012, "Cannot delete file or directory."},
    {3013, "File or directory is in use."},
    {3014, "Cannot copy or move a file or directory to overwrite a containing directory."},
    {3015, "Loader.loadBytes() is not permitted to load content with executable code."},
    {3016, "No application was found that can open this file."},
    {3100, "The database could not be opened."},  // written here
    {3101, "Database connection is already open."},
    {3102, "Name argument specified was invalid. It must not be null or empty."},
    {3103, "Operation cannot be performed while there is an open transaction on this connection."},
    {3104, "A SQLConnection must be open to perform this operation."},
    {3105, "Operation is only allowed if a connection has an open transaction."},
    {3106, "Property cannot be changed while SQLStatement.executing is true."},
    {3107, "%1 may not be called unless SQLResult.complete is false."},
    {3108, "Operation is not permitted when the SQLStatement.text property is not set."},
    {3109, "Operation is not permitted when the SQLStatement.sqlConnection property is not set."},
    {3110, "Operation cannot be performed while SQLStatement.executing is true."},
    {3111, "An invalid schema type was specified."},
    {3112, "An invalid transaction lock type was specified."},
    {3113, "Reference specified is not of type File."},
    {3114, "An invalid open mode was specified."},
    {3115, "SQL Error."},
    {3116, "An internal logic error occurred."},
    {3117, "Access permission denied."},
    {3118, "Operation aborted."},
    {3119, "Database file is currently locked."},
    {3120, "Table is locked."},
    {3121, "Out of memory."},
    {3122, "Attempt to write a readonly database."},
    {3123, "Database disk image is malformed."},
    {3124, "Insertion failed because database is full."},
    {3125, "Unable to open the database file."},
    {3126, "Database lock protocol error."},
    {3127, "Database is empty."},
    {3128, "Disk I/O error occurred."},
    {3129, "The database schema changed."},
    {3130, "Too much data for one row of a table."},
    {3131, "Abort due to constraint violation."},
    {3132, "Data type mismatch."},
    {3133, "An internal error occurred."},
    {3134, "Feature not supported on this operating system."},
    {3135, "Authorization denied."},
    {3136, "Auxiliary database format error."},
    {3137, "An index specified for a parameter was out of range."},
    {3138, "File opened is not a database file."},
    {3139, "The page size specified was not valid for this operation."},
    {3140, "The encryption key size specified was not valid for this operation. Keys must be exactly 16 bytes in length"},
    {3141, "The requested database configuration is not supported."},
    {3143, "Unencrypted databases may not be reencrypted."},
    {3200, "Cannot perform operation on closed window."},
    {3201, "The installed PDF reader was not found."},  // written here
    {3202, "The installed PDF reader is too old."},  // written here
    {3203, "The preferred PDF reader is too old."},  // written here
    {3204, "The PDF reader could not be loaded."},  // written here
    {3205, "Only application-sandbox content can access this feature."},
    {3206, "Caller %1 cannot set LoaderInfo property %2."},
    {3207, "Application-sandbox content cannot access this feature."},
    {3208, "Attempt to access invalid clipboard."},  // written here
    {3209, "Attempt to access dead clipboard."},  // written here
    {3210, "The application attempted to reference a JavaScript object in a HTML page that is no longer loaded."},  // written here
    {3211, "Drag and Drop File Promise error: %1"},  // written here
    {3212, "Cannot perform operation on a NativeProcess that is not running."},  // written here
    {3213, "Cannot perform operation on a NativeProcess that is already running."},  // written here
    {3214, "NativeProcessStartupInfo.executable does not specify a valid executable file."},  // written here
    {3215, "NativeProcessStartupInfo.workingDirectory does not specify a valid directory."},  // written here
    {3216, "Error while reading data from NativeProcess.standardOutput."},  // written here
    {3217, "Error while reading data from NativeProcess.standardError."},  // written here
    {3218, "Error while writing data to NativeProcess.standardInput."},  // written here
    {3219, "The NativeProcess could not be started. '%1'"},
    {3220, "Native extensions are not supported by this runtime."},  // written here
    {3221, "The installed SWF player was not found."},  // written here
    {3222, "The installed SWF player is too old."},  // written here
    {3223, "DNS lookup error: platform error %1"},
    {3224, "Socket message too long"},
    {3225, "Cannot send data to a location when connected."},
    {3315, "The security context of the application sandbox cannot be changed."},  // written here
    {3316, "The application identity could not be established."},  // written here
    {3400, "An error occured while executing JavaScript code."},
    {3401, "Security sandbox violation: An object with this name has already been registered from another security domain."},  // written here
    {3402, "Property %1 not found on %2 and there is no default value."},  // written here
};

// Comparing neighbours is enough: if each id is greater than the one before it, the whole table
// ascends and no id occurs twice. It is constexpr so that the static_assert below can run it
// during compilation, which costs the running player nothing. Because the loop goes up to
// kPlayerErrorCount and not to the last row typed in, it also covers slots that the initializer
// leaves unfilled.
constexpr bool playerErrorRowsAscend() {
  // Starts at 1 because each step looks back at row i - 1; starting at 0 would read before the
  // array, which a constant expression rejects. With the 276 rows above, i runs from 1 to 275 and
  // compares 275 pairs.
  for (std::int32_t i = 1; i < kPlayerErrorCount; ++i) {
    // Equal ids fail as well as falling ones, since bisection would return whichever of two equal
    // rows it happened to probe. Gaps are allowed: 2015 followed by 2017 passes, while 2017
    // followed by 2015, or 2015 twice, returns false. If kPlayerErrorCount were raised without a
    // new row, the spare last slot would hold id 0, and 3402 >= 0 would fail here.
    if (kPlayerErrorRows[i - 1].id >= kPlayerErrorRows[i].id) return false;
  }
  // Reached once no pair was out of order; a table of one row would also get here, as it has no
  // pair to compare.
  return true;
}
// A new row must therefore go in at its sorted place, with kPlayerErrorCount raised to match; a
// row put in the wrong place stops the build. Without this check the mistake would show only at
// run time, as ids that have a row but are not found, because the search discards the half of the
// table in which the row really stands.
static_assert(playerErrorRowsAscend(), "the rows are searched by bisection");

// The number beside each code is what playerErrorLanguageIndex returns, not the entry's position
// in this array. It has to agree with two users: findPlayerErrorText answers for index 0 alone,
// and getErrorMessage uses the same number to choose among the VM's message tables. Each entry
// needs a real code, since strcmp reads it without a null test.
constexpr PlayerErrorLanguage kPlayerErrorLanguages[kPlayerErrorLanguageCount] = {{"en", 0}};

}  // namespace

// Hands out a pointer to the first row and no length, so a caller walking the table has to stop
// after kPlayerErrorCount rows; no end marker follows the last one. The table itself is local to
// this source file, which makes this function the way to reach it from elsewhere. The rows have
// static storage, so the pointer stays valid for the whole run and nobody frees it.
const PlayerErrorRow* playerErrorRows() { return kPlayerErrorRows; }

// Bisects the sorted rows and returns the stored text, or null when the language or the id has
// none. The result points at a string literal: the caller must not free or change it, and may keep
// it. getErrorMessage reads it as UTF-8 up to the terminating zero, so a text with characters
// outside ASCII has to be stored in that encoding. With 276 rows at most nine are probed.
const char* findPlayerErrorText(std::int32_t id, std::int32_t language) {
  // The rows carry no language of their own, so the index has to be tested before the search;
  // otherwise a request for another language would be answered in English. Returning null instead
  // lets getErrorMessage go on to the VM's messages, as it does for an unknown id. Adding a
  // language takes more than a new entry in kPlayerErrorLanguages: this test and the rows would
  // have to change with it.
  if (language != 0) return nullptr;  // one language in this build
  std::int32_t low = 0;
  // Both bounds are inclusive, so the search starts with rows 0 to 275. The type must stay signed:
  // for an id below 2000 the last probe is row 0, and high then becomes -1, which ends the loop.
  // An unsigned high would wrap to a huge value there and the next probe would read outside the
  // table.
  std::int32_t high = kPlayerErrorCount - 1;
  // If the id has a row, that row lies between low and high, both included. The loop must
  // therefore also run when the two are equal, because that single remaining row has not been
  // probed yet; with a plain less-than, some existing ids would be reported as missing.
  while (low <= high) {
    // The sum stays at or below 550 for this table, far from overflow, and the division rounds
    // down, so middle is never outside low to high. Looking for 2007, the probes are row 137
    // (2152), row 68 (2075), row 33 (2034), row 16 (2017) and row 7, which is the match.
    const std::int32_t middle = (low + high) / 2;
    const std::int32_t found = kPlayerErrorRows[middle].id;
    // The text goes out as stored, with its placeholders. For id 2007 and a first argument of
    // "child", the finished message reads "Error #2007: Parameter child must be non-null."
    // formatErrorText drops a percent sign together with the character after it unless that
    // character is 1 to 6, so a row's text cannot carry a literal percent sign except as its very
    // last character.
    if (found == id) return kPlayerErrorRows[middle].text;
    // The probed id is too large, and since the rows ascend, every row after it is too large as
    // well, so the upper part can be dropped.
    if (found > id) {
      // The probed row itself is excluded too. Keeping it, with high = middle, would loop forever
      // once low and high meet on a row whose id is larger than the one wanted.
      high = middle - 1;
    } else {
      // The step past middle is what guarantees progress: with low at 14 and high at 15, middle
      // rounds down to 14, and low = middle would repeat that probe without end.
      low = middle + 1;
    }
  }
  // The id falls into a gap or outside the table. For 2016 the search narrows down to row 15
  // (2015), low becomes 16 while high is 15, and the loop ends. This is an ordinary outcome and
  // not a failure: getErrorMessage then tries the VM's messages, and if those have no text either,
  // the message is just "Error #2016".
  return nullptr;
}

// Always returns a usable index, never a negative one. getErrorLanguage depends on that, because
// it stores the result in m_errorLanguage and treats a value below zero as not looked up yet; a
// negative "not found" would make it search again for each message.
std::int32_t playerErrorLanguageIndex(const char* code) {
  // strcmp may not be given a null pointer, so a missing code is answered before the loop, with
  // the same index as an unknown one.
  if (code == nullptr) return 0;
  for (const PlayerErrorLanguage& language : kPlayerErrorLanguages) {
    // The match is exact and case-sensitive: "en" is found, while "EN" or "en-US" is not and drops
    // through to the default below.
    if (std::strcmp(language.code, code) == 0) return language.index;
  }
  // An unknown code gets the English texts rather than an error, so a message can still be built
  // while another error is being reported. The caller cannot tell this 0 from a real match for
  // "en".
  return 0;
}

}  // namespace zemplar
