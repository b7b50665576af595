// player/core/player_constant_strings.cpp: the packed name list of the
// player's constant strings and the table's filling and release.
#include "player/core/player_constant_strings.h"

#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Exactly kCount names, in index order; the literal's own terminator is the
// empty name that ends the list.
constexpr char kPlayerConstantNames[] =
    /*   0 */ "activate\0" "activity\0" "added\0" "addedToStage\0" "cancel\0" "change\0"
    /*   6 */ "click\0" "rightClick\0" "middleClick\0" "close\0" "closing\0" "complete\0"
    /*  12 */ "connect\0" "data\0" "deactivate\0" "doubleClick\0" "enterFrame\0" "exitFrame\0"
    /*  18 */ "error\0" "focusIn\0" "focusOut\0" "frameConstructed\0" "id3\0" "imeComposition\0"
    /*  24 */ "imeStartComposition\0" "init\0" "ioError\0" "uncaughtError\0" "keyDown\0" "keyFocusChange\0"
    /*  30 */ "keyUp\0" "link\0" "menuItemSelect\0" "menuSelect\0" "mouseDown\0" "mouseFocusChange\0"
    /*  36 */ "mouseLeave\0" "mouseMove\0" "mouseOut\0" "mouseOver\0" "mouseUp\0" "rightMouseDown\0"
    /*  42 */ "rightMouseUp\0" "middleMouseDown\0" "middleMouseUp\0" "mouseWheel\0" "contextMenu\0" "display\0"
    /*  48 */ "displaying\0" "netStatus\0" "sync\0" "code\0" "level\0" "description\0"
    /*  54 */ "stream\0" "details\0" "move\0" "moving\0" "resizing\0" "displayStateChange\0"
    /*  60 */ "displayStateChanging\0" "standard\0" "alternate\0" "utility\0" "minimized\0" "maximized\0"
    /*  66 */ "lightweight\0" "modal\0" "progress\0" "orientationChanging\0" "orientationChange\0" "default\0"
    /*  72 */ "upsideDown\0" "rotatedLeft\0" "rotatedRight\0" "unknown\0" "portrait\0" "landscape\0"
    /*  78 */ "outputProgress\0" "standardInputProgress\0" "standardInputClose\0" "standardInputIoError\0" "standardOutputData\0" "standardErrorData\0"
    /*  84 */ "removed\0" "removedFromStage\0" "render\0" "resize\0" "rollOut\0" "rollOver\0"
    /*  90 */ "scroll\0" "securityError\0" "select\0" "socketData\0" "soundComplete\0" "status\0"
    /*  96 */ "tabChildrenChange\0" "tabEnabledChange\0" "tabIndexChange\0" "textInput\0" "timer\0" "touchBegin\0"
    /* 102 */ "touchEnd\0" "touchMove\0" "touchOver\0" "touchOut\0" "touchRollOver\0" "touchRollOut\0"
    /* 108 */ "touchTap\0" "gestureZoom\0" "gesturePan\0" "gestureRotate\0" "gestureTwoFingerTap\0" "gesturePressAndTap\0"
    /* 114 */ "gestureSwipe\0" "unload\0" "fullScreen\0" "uploadCompleteData\0" "isRelatedObjectInaccessible\0" "isMouseTargetInaccessible\0"
    /* 120 */ "ideographicTop\0" "ideographicCenter\0" "ideographicBottom\0" "roman\0" "ascent\0" "descent\0"
    /* 126 */ "useDominantBaseline\0" "any\0" "lining\0" "oldStyle\0" "proportional\0" "tabular\0"
    /* 132 */ "space\0" "japanese\0" "prioritizeLeastAdjustment\0" "pushInKinsoku\0" "pushOutOnly\0" "minimum\0"
    /* 138 */ "common\0" "uncommon\0" "exotic\0" "unjustified\0" "allButLast\0" "allIncludingLast\0"
    /* 144 */ "rotate0\0" "rotate90\0" "rotate180\0" "rotate270\0" "title\0" "caps\0"
    /* 150 */ "smallCaps\0" "uppercase\0" "lowercase\0" "capsAndSmallCaps\0" "valid\0" "possiblyInvalid\0"
    /* 156 */ "invalid\0" "static\0" "sprax\0" "generic\0" "postscript\0" "start\0"
    /* 162 */ "begin\0" "update\0" "end\0" "decimal\0" "cut\0" "copy\0"
    /* 168 */ "paste\0" "clear\0" "selectAll\0" "success\0" "emergency\0" "insufficientWidth\0"
    /* 174 */ "arrow\0" "button\0" "hand\0" "ibeam\0" "embeddedCFF\0" "cff\0"
    /* 180 */ "horizontalStem\0" "searchText\0" "input\0" "dynamic\0" "left\0" "center\0"
    /* 186 */ "right\0" "justify\0" "all\0" "none\0" "square\0" "round\0"
    /* 192 */ "bevel\0" "miter\0" "pad\0" "reflect\0" "repeat\0" "linear\0"
    /* 198 */ "radial\0" "linearRGB\0" "rgb\0" "evenOdd\0" "nonZero\0" "positive\0"
    /* 204 */ "negative\0" "<\0" ">\0" "==\0" "!=\0" "<=\0"
    /* 210 */ ">=\0" "opaque\0" "normal\0" "layer\0" "multiply\0" "screen\0"
    /* 216 */ "lighten\0" "darken\0" "difference\0" "add\0" "subtract\0" "invert\0"
    /* 222 */ "alpha\0" "erase\0" "overlay\0" "hardlight\0" "shader\0" "bevel\0"
    /* 228 */ "glow\0" "inner\0" "outer\0" "full\0" "open\0" "*\0"
    /* 234 */ "block\0" "inline\0" "name\0" "invoke\0" "text\0" "info\0"
    /* 240 */ "clamp\0" "color\0" "wrap\0" "ignore\0" "networkError\0" "diskError\0"
    /* 246 */ "verifyError\0" "bold\0" "italic\0" "boldItalic\0" "on\0" "off\0"
    /* 252 */ "default\0" "normal\0" "pixel\0" "subpixel\0" "crt\0" "lcd\0"
    /* 258 */ "advanced\0" "light\0" "horizontal\0" "vertical\0" "httpStatus\0" "littleEndian\0"
    /* 264 */ "bigEndian\0" "writeExternal\0" "readExternal\0" "asyncError\0" "post\0" "POST\0"
    /* 270 */ "get\0" "GET\0" "checkPolicyFile\0" "bufferTime\0" "auto\0" "always\0"
    /* 276 */ "never\0" "filter\0" "Transient\0" "device\0" "embedded\0" "regular\0"
    /* 282 */ "bold\0" "italic\0" "boldItalic\0" "save\0" "zoom\0" "quality\0"
    /* 288 */ "play\0" "loop\0" "rewind\0" "forwardAndBack\0" "print\0" "float\0"
    /* 294 */ "float2\0" "float3\0" "float4\0" "int\0" "int2\0" "int3\0"
    /* 300 */ "int4\0" "bool\0" "bool2\0" "bool3\0" "bool4\0" "matrix2x2\0"
    /* 306 */ "matrix3x3\0" "matrix4x4\0" "full\0" "fast\0" "eulerAngles\0" "axisAngle\0"
    /* 312 */ "quaternion\0" "sampleData\0" "allComplete\0" "zlib\0" "deflate\0" "unsupportedError\0"
    /* 318 */ "noError\0" "memoryAllocationError\0" "illegalArgumentError\0" "bufferOverflowError\0" "invalidAttrValue\0" "numberOverflowError\0"
    /* 324 */ "invalidCharFound\0" "truncatedCharFound\0" "errorCodeUnknown\0" "indexOutOfBoundsError\0" "platformAPIFailed\0" "unexpectedToken\0"
    /* 330 */ "patternSyntaxError\0" "parseError\0" "usingFallbackWarning\0" "usingDefaultWarning\0" "sorting\0" "matching\0"
    /* 336 */ "long\0" "medium\0" "short\0" "custom\0" "longAbbreviation\0" "shortAbbreviation\0"
    /* 342 */ "standalone\0" "format\0" "NaN\0" "LocalPublisher\0" "informational\0" "critical\0"
    /* 348 */ "httpResponseStatus\0" "exiting\0" "resetBegin\0" "resetSeek\0" "endSequence\0" "locationChange\0"    ;

// Counts the packed names at compile time by finding where each one ends. With "a\0b\0" and the
// literal's own terminator, the count is 1 when i reaches 2 and 2 when i reaches 4, where the
// terminator stops the loop.
constexpr std::uint32_t countPackedNames() {
  std::uint32_t count = 0;
  // The loop ends at a name of no length, so an empty name in the middle of the list would hide
  // all names after it; the assertion on the count would then fail.
  for (std::size_t i = 0; kPlayerConstantNames[i] != '\0'; ++count) {
    while (kPlayerConstantNames[i] != '\0') ++i;
    // Steps over the terminator to the first character of the next name, or to the terminator that
    // ends the list.
    ++i;
  }
  return count;
}
// Adding or dropping a name without changing kCount stops the build. The count alone does not
// notice two names that change places, which is why certain positions are also checked by text
// below.
static_assert(countPackedNames() == PlayerConstantStrings::kCount, "the table holds exactly the packed names");

// Whether the packed name at index is the text.
constexpr bool packedNameIs(std::uint32_t index, const char* text) {
  std::size_t i = 0;
  // Passes over as many names as the index says. For index 2 it skips "activate" and "activity",
  // nine characters each with their terminators, and leaves i at 18, the start of "added". The
  // index must be below kCount, as nothing here stops at the end of the list.
  for (std::uint32_t n = 0; n < index; ++n) {
    while (kPlayerConstantNames[i] != '\0') ++i;
    ++i;
  }
  std::size_t j = 0;
  for (; text[j] != '\0'; ++j) {
    // When the packed name is shorter than the text, its terminator differs from the text's
    // character, so the comparison ends there and does not run on into the next name.
    if (kPlayerConstantNames[i + j] != text[j]) return false;
  }
  // The packed name must end where the text ends; without this test "add" would match "added" at
  // index 2.
  return kPlayerConstantNames[i + j] == '\0';
}

// Ties the index constants to the text at their positions. A name inserted before one of them
// shifts the list and fails here at compile time, where natives would otherwise read a
// neighbouring name.
static_assert(packedNameIs(PlayerConstantStrings::kActivate, "activate") && packedNameIs(PlayerConstantStrings::kDeactivate, "deactivate") &&
                  packedNameIs(PlayerConstantStrings::kEnterFrame, "enterFrame") && packedNameIs(PlayerConstantStrings::kExitFrame, "exitFrame") &&
                  packedNameIs(PlayerConstantStrings::kFrameConstructed, "frameConstructed") &&
                  packedNameIs(PlayerConstantStrings::kUncaughtError, "uncaughtError") && packedNameIs(PlayerConstantStrings::kRender, "render") &&
                  packedNameIs(PlayerConstantStrings::kAllComplete, "allComplete"),
              "named indices");
// Checks both ends of each run, since a type is reached by adding an offset to the first index.
// The touch types end at 101 + 8 - 1 = 108, "touchTap", and the gesture types start right after at
// 109 and end at 109 + 6 - 1 = 114, "gestureSwipe".
static_assert(packedNameIs(PlayerConstantStrings::kFirstTouchType, "touchBegin") &&
                  packedNameIs(PlayerConstantStrings::kFirstTouchType + PlayerConstantStrings::kTouchTypeCount - 1, "touchTap") &&
                  packedNameIs(PlayerConstantStrings::kFirstGestureType, "gestureZoom") &&
                  packedNameIs(PlayerConstantStrings::kFirstGestureType + PlayerConstantStrings::kGestureTypeCount - 1, "gestureSwipe"),
              "the touch and gesture types");

}  // namespace

// The entries are already null when their own destructors run, so no reference is given up twice,
// even if releaseAll was called earlier.
PlayerConstantStrings::~PlayerConstantStrings() { releaseAll(); }

// The pointer is to static storage, so it stays valid without a table and must not be freed.
const char* PlayerConstantStrings::packedNames() { return kPlayerConstantNames; }

// Walks the list in the same way as countPackedNames and moves the index on with each name, so the
// position in the text decides the entry. Until this has run, operator[] gives null for each
// index, so it must come before natives compare event types with the table.
void PlayerConstantStrings::initConstantStrings(DudCore* core) {
  std::uint32_t index = 0;
  for (const char* name = kPlayerConstantNames; *name != '\0'; ++index) {
    // The compile-time count already proves this bound for the list as built; the assert guards
    // the array write if the walk itself is changed.
    assert(index < kCount && "the packed list is no longer than the table");
    // The entry takes a counted reference, which keeps the string alive for as long as the table
    // holds it.
    m_entries[index] = core->internConstantString(name);
    while (*name != '\0') ++name;
    ++name;
  }
}

// Gives up the table's references while the strings' collector must still be there to take them
// back. Afterwards each entry reads as null until initConstantStrings is called again, and a
// second release changes nothing.
void PlayerConstantStrings::releaseAll() {
  for (Vxgc::RCPtr<String>& entry : m_entries) entry = nullptr;
}

}  // namespace zemplar
