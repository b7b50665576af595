// platform/ios/services/zr_utilities.cpp: orientation recording, name tables,
// line splitting and the small dumps of ZRUtilities.
#include "platform/ios/services/zr_utilities.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/host/run_loop.h"

namespace {

// The run loop's next turn: a timer this short fires on the turn after the
// current task, outside whatever script requested it.
constexpr std::int64_t kNextTurnMs = 0;

// Console-message names by id; index 0 and id 79 have none.
constexpr const char* kLocalizedIds[] = {
    nullptr,
    "IDS_CONSOLE_CASE", "IDS_CONSOLE_SANDBOX", "IDS_CONSOLE_NOT_PERMITTED", "IDS_CONSOLE_TITLE",
    "IDS_CONSOLE_SXCOMMAND_HALTED", "IDS_CONSOLE_URL_HALTED", "IDS_CONSOLE_SECURITY_CONTEXT",
    "IDS_CONSOLE_SECURITY_NULL", "IDS_CONSOLE_SECURITY_PLAYER", "IDS_CONSOLE_WARN_NO_PROP",
    "IDS_CONSOLE_WARN_NOT_A_FUNC", "IDS_CONSOLE_WARN_NOT_DEFINED",
    "IDS_CONSOLE_WARN_400", "IDS_CONSOLE_WARN_401", "IDS_CONSOLE_WARN_402", "IDS_CONSOLE_WARN_403",
    "IDS_CONSOLE_WARN_404", "IDS_CONSOLE_WARN_405", "IDS_CONSOLE_WARN_406",
    "IDS_CONSOLE_WARN_500", "IDS_CONSOLE_WARN_501", "IDS_CONSOLE_WARN_502", "IDS_CONSOLE_WARN_503",
    "IDS_CONSOLE_WARN_504", "IDS_CONSOLE_WARN_505",
    "IDS_CONSOLE_WARN_NO_CONNECT", "IDS_CONSOLE_WARN_FAIL_ALLOCATE_URL", "IDS_CONSOLE_WARN_CORRUPT_DATA",
    "IDS_CONSOLE_WARN_FAIL_PLACE", "IDS_CONSOLE_WARN_FAIL_PLACE_MISSING_CHAR", "IDS_CONSOLE_WARN_FTP_FILE",
    "IDS_CONSOLE_WARN_HTTP_REQUEST", "IDS_CONSOLE_WARN_HTTP_QUERY", "IDS_CONSOLE_WARN_HTTP_SEND",
    "IDS_CONSOLE_WARN_NET_CONNECT", "IDS_CONSOLE_WARN_NET_OPEN", "IDS_CONSOLE_WARN_UNKNOWN_DOWNLOAD_TYPE",
    "IDS_CONSOLE_WARN_BAD_PORT", "IDS_CONSOLE_WARN_WARNING_LIMIT", "IDS_CONSOLE_WARN_UNDECLARED_PROP",
    "IDS_CONSOLE_WARN_UNDECLARED_VAR", "IDS_CONSOLE_WARN_SOCKET_ERROR", "IDS_CONSOLE_WARN_STACK",
    "IDS_CONSOLE_WARN_HOST", "IDS_CONSOLE_WARN_GENERIC_HOST", "IDS_CONSOLE_WARN_EXCEPTION",
    "IDS_CONSOLE_WARN_HTTP_STATUS", "IDS_CONSOLE_WARN_NO_URL",
    "IDS_CONSOLE_SECURITY_DIALOG", "IDS_CONSOLE_LOCAL_OUTBOUND", "IDS_CONSOLE_LOCAL_INBOUND",
    "IDS_CONSOLE_WARN_DUD1_LOADED_DUD2", "IDS_CONSOLE_WINDOW_HALTED", "IDS_CONSOLE_ALLOW_NETWORK",
    "IDS_CONSOLE_NO_POLICY_FILE", "IDS_CONSOLE_BAD_POLICY_FILE", "IDS_CONSOLE_PREFIX_OK",
    "IDS_CONSOLE_PREFIX_WARNING", "IDS_CONSOLE_PREFIX_ERROR", "IDS_CONSOLE_GOOD_POLICY_FILE",
    "IDS_CONSOLE_BAD_POLICY_FILE_TYPE", "IDS_CONSOLE_NO_POLICY_FILE_TYPE", "IDS_CONSOLE_POLICY_FILE_NO_HEADERS",
    "IDS_CONSOLE_POLICY_FILE_REDIRECT", "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN", "IDS_CONSOLE_TOP_URL",
    "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN", "IDS_CONSOLE_META_POLICY_HDR_FTP",
    "IDS_CONSOLE_META_POLICY_HDR_CONFLICT", "IDS_CONSOLE_META_POLICY_HDR_PREV",
    "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP", "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER",
    "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE", "IDS_CONSOLE_META_POLICY_BAD_BY_FTP",
    "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE", "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_FILE_PREV", "IDS_CONSOLE_META_POLICY_DEFAULT",
    nullptr,
    "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT", "IDS_CONSOLE_META_POLICY_IMPLICIT", "IDS_CONSOLE_META_POLICY_REJECT",
    "IDS_CONSOLE_POLICY_FILE_TOO_BIG", "IDS_CONSOLE_MASTER_SELF_INVALIDATED",
    "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC", "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW",
    "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY", "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY",
    "IDS_CONSOLE_SOCKET_UNAVAILABLE", "IDS_CONSOLE_NO_ASFUNCTION", "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR",
    "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR", "IDS_CONSOLE_POLICY_REASON_DATA", "IDS_CONSOLE_POLICY_REASON_HEADERS",
    "IDS_CONSOLE_QUESTIONABLE_SCRIPTING", "IDS_CONSOLE_WARN_ALLOW_NEVER", "IDS_CONSOLE_WARN_ALLOW_SAMEDOM",
    "IDS_CONSOLE_WARN_3D_SURFACE_TOO_BIG", "IDS_CONSOLE_WARN_FILTER_TOO_BIG",
    "IDS_CONSOLE_FORCE_DOWNLOAD_WAS_SET", "IDS_CONSOLE_USER_ACTION_REQUIRED",
};
// The count includes the two null entries at 0 and 79, which keep the array index equal to the id.
// A name added or dropped in the middle shifts every later id; the assertion catches a changed
// count, but not two names swapped.
static_assert(std::size(kLocalizedIds) == 102, "ids 1 to 101");

// Indexed directly by the value, so Unknown sits at 0 and seven entries cover 0 to 6.
constexpr const char* kDeviceOrientations[] = {
    "UIDeviceOrientationUnknown",       "UIDeviceOrientationPortrait",       "UIDeviceOrientationPortraitUpsideDown",
    "UIDeviceOrientationLandscapeLeft", "UIDeviceOrientationLandscapeRight", "UIDeviceOrientationFaceUp",
    "UIDeviceOrientationFaceDown",
};

// Values start at 1 here, so the entry at index i names value i + 1. Landscape right (3) comes
// before landscape left (4), the reverse of the device table above, and the order must stay in
// step with kLandscapeRight and kLandscapeLeft.
constexpr const char* kInterfaceOrientations[] = {
    "UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
    "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft",
};

// A bundle file name must stay inside the bundle directory.
bool isPlainFileName(const std::string& name) {
  // Refusing every slash rules out absolute and nested paths alike; "." and ".." need their own
  // test because they contain none. A name such as "..a" is an ordinary file name and passes.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

// The rotation callbacks capture this, so a timer that outlived the object would write to freed
// memory. A rotation announced but not yet recorded is dropped without its did-rotate
// notification.
ZRUtilities::~ZRUtilities() {
  for (const std::uint64_t timer : m_pendingTimers) m_runLoop.cancelTimer(timer);
}

// Turning from 1 to 3 posts will-rotate while orientation() still answers 1; the timer then stores
// 3 and posts did-rotate, so each notification can be told apart by the value read during it.
void ZRUtilities::interfaceWillRotateToOrientation(std::int32_t orientation) {
  if (orientation == m_orientation) return;
  // An empty sink is allowed: calling an empty std::function would throw, hence the test here and
  // in the callback.
  if (m_sink) m_sink(kWillRotateNotification);
  // The callback needs its own timer id, which exists only once addTimer has returned. The shared
  // cell is captured first and filled by the assignment; it must be shared because this function's
  // locals are gone when the timer fires.
  auto timer = std::make_shared<std::uint64_t>(0);
  *timer = m_runLoop.addTimer(kNextTurnMs, false, [this, orientation, timer] {
    // The id goes first, so that the destructor cancels only timers that have yet to fire.
    std::erase(m_pendingTimers, *timer);
    // Stored before the notification, so a sink that asks for orientation() during did-rotate gets
    // the new value.
    m_orientation = orientation;
    if (m_sink) m_sink(kDidRotateNotification);
  });
  m_pendingTimers.push_back(*timer);
}

const char* ZRUtilities::stringForDeviceOrientation(std::int32_t orientation) {
  // The size is cast to a signed type so that the comparison stays signed; negative values are
  // already turned away by the first test.
  if (orientation < 0 || orientation >= std::int32_t(std::size(kDeviceOrientations))) return "UIDeviceOrientation<?>";
  return kDeviceOrientations[orientation];
}

const char* ZRUtilities::stringForInterfaceOrientation(std::int32_t orientation) {
  // Accepts 1 to 4. Value 3 reads index 2, the landscape right name; 0 would read before the
  // table, so it takes the placeholder.
  if (orientation < 1 || orientation > std::int32_t(std::size(kInterfaceOrientations)))
    return "UIInterfaceOrientation<?>";
  return kInterfaceOrientations[orientation - 1];
}

const char* ZRUtilities::stringForLocalizedId(std::int32_t id) {
  // The range tests must come before the table read. The null test then covers the gaps at 0 and
  // 79, so callers always get a printable string.
  if (id < 0 || id >= std::int32_t(std::size(kLocalizedIds)) || kLocalizedIds[id] == nullptr) return "IDS_<?>";
  return kLocalizedIds[id];
}

void ZRUtilities::errorWithTitle(const char* title, const char* message, bool fatal) {
  // Null texts are printed as empty ones, since passing null to %s is undefined; a null title with
  // the message "x" prints ": x".
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", message != nullptr ? message : "");
  if (!fatal) return;
  // The exit waits for a later turn, so this call returns and the caller carries on with its
  // current task. The id is kept like a rotation's, which lets the destructor cancel it.
  m_pendingTimers.push_back(m_runLoop.addTimer(kNextTurnMs, false, [] { std::exit(1); }));
}

// For "a\n\nb\n" the pieces are "a", an empty one, "b" and a final empty one, giving two lines.
// Only "\n" separates, so a "\r" before it stays at the end of its line.
std::vector<std::string> ZRUtilities::linesInString(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound includes text.size(), where a text ending in "\n" yields one last empty piece. The
  // last piece sets end to the size, so start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ZRUtilities::linesInBundleFile(const std::string& bundleDirectory,
                                                        const std::string& fileName) {
  // A refused name gives the same empty result as an unreadable or empty file; callers cannot tell
  // these apart.
  if (!isPlainFileName(fileName)) return {};
  std::string path = bundleDirectory;
  // An empty directory gets no slash, which would turn the name into a path at the file system
  // root; the name is then taken relative to the working directory.
  if (!path.empty() && path.back() != '/') path += '/';
  std::ifstream in(path + fileName, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  // An empty file makes this insertion set the fail bit on text, which is harmless here: str() is
  // still empty and no lines result.
  text << in.rdbuf();
  return linesInString(text.str());
}

std::string ZRUtilities::hexString(const std::vector<const void*>& references) {
  // Every reference gets its group, however many there are: a fixed buffer
  // that ended the process on the fifteenth would make a dump fatal.
  std::string out;
  // Nine characters per reference: eight digits and the space. The group buffer holds ten, for the
  // terminator snprintf adds.
  out.reserve(references.size() * 9);
  char group[10];
  for (const void* reference : references) {
    // The narrowing keeps the low 32 bits, so 0x100000ABC prints as "00000abc " and two objects 4
    // GB apart print alike.
    std::snprintf(group, sizeof group, "%08" PRIx32 " ", std::uint32_t(reinterpret_cast<std::uintptr_t>(reference)));
    out += group;
  }
  return out;
}

// A NaN fails both comparisons and so ties with every time stamp, although those may differ among
// themselves; a sort based on this result needs ordered inputs.
std::int32_t ZRUtilities::compareTimestamps(double first, double second) {
  if (first > second) return 1;
  if (first < second) return -1;
  return 0;
}
