// platform/ios/services/resource_manager.cpp: loading and reading the
// user-interface string table.
#include "platform/ios/services/resource_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "gc/vxgc.h"
#include "platform/host/runtime_bundle.h"
#include "platform/ios/app/runtime.h"
#include "player/core/c_string_utils.h"
#include "player/core/core_player.h"
#include "player/core/text_encoding.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_tokenizer.h"

namespace rsc {

namespace {

// Zero bytes after the resource's bytes: a UTF-16 reader of an odd-sized
// file still meets a whole zero unit inside the buffer.
constexpr std::uint32_t kTerminatorBytes = 4;

// Frees the token on every way out of the parse, the early returns for malformed input included.
// Copying is disabled because two holders would delete the same token.
class TokenHolder {
 public:
  explicit TokenHolder(Vxgc::GC* gc) : m_token(new (gc) zemplar::XMLToken()) {}
  ~TokenHolder() { delete m_token; }
  TokenHolder(const TokenHolder&) = delete;
  TokenHolder& operator=(const TokenHolder&) = delete;
  zemplar::XMLToken& operator*() const { return *m_token; }

 private:
  zemplar::XMLToken* m_token;
};

// A null string gives "". The copy goes through a C string that must be freed here, and it ends at
// the first NUL character.
std::string utf8Of(zemplar::String* s) {
  if (s == nullptr) return std::string();
  char* text = duplicateStringUTF8(s);
  std::string out = text != nullptr ? std::string(text) : std::string();
  Vxgc::systemFreeIfSet(text);
  return out;
}

// The value of the attribute, or nothing.
std::optional<std::string> attributeOf(const zemplar::XMLToken& token, const char* name) {
  std::uint32_t cursor = 0;
  zemplar::String* attribute = nullptr;
  zemplar::String* value = nullptr;
  while (token.nextAttribute(cursor, attribute, value)) {
    // The first attribute of that name wins. One with a null value still counts as present, with
    // "" as its value, which differs from the nullopt of a missing attribute.
    if (attribute != nullptr && attribute->equalsLatin1(name)) return utf8Of(value);
  }
  return std::nullopt;
}

// An open element and what it means to the table.
enum class Role { kAsf, kStr, kVal, kOther };
struct OpenElement {
  std::string name;
  Role role;
  std::string key;         // kStr and kVal: the entry's key
  bool textTaken = false;  // kVal: its first text was stored
};

// The role follows from the parent's role and the element's own name, so only the exact nesting
// asf, str, val reaches kVal. A val directly under asf becomes kOther, and so does everything
// below a kOther element, which is how unknown subtrees are skipped while their tags are still
// matched.
Role roleOf(const std::vector<OpenElement>& open, const std::string& name, bool hasKey) {
  const Role parent = open.empty() ? Role::kOther : open.back().role;
  if (open.empty()) return name == "asf" ? Role::kAsf : Role::kOther;
  if (parent == Role::kAsf && name == "str") return hasKey ? Role::kStr : Role::kOther;
  if (parent == Role::kStr && name == "val") return Role::kVal;
  return Role::kOther;
}

}  // namespace

std::string decodeResourceText(const std::uint8_t* bytes, std::uint32_t size) {
  // Three bytes are enough for the longest mark. The limit also keeps a shorter file's real size
  // visible to the detection.
  const std::int32_t selector = detectByteOrderMark(bytes, std::int32_t(std::min<std::uint32_t>(size, 3)));
  // Skips the three mark bytes and reads up to the first NUL, which the zero bytes behind the
  // resource guarantee: EF BB BF 41 followed by zeros gives "A".
  if (selector == kSelectorUtf8) return std::string(reinterpret_cast<const char*>(bytes + 3));
  if (selector != kSelectorUtf16BigEndian && selector != kSelectorUtf16LittleEndian)
    return std::string(reinterpret_cast<const char*>(bytes));
  // The units after the mark, swapped first when their order is not this
  // machine's.
  char* text = convertToUTF8(bytes + 2, selector);
  std::string out = text != nullptr ? std::string(text) : std::string();
  Vxgc::systemFreeIfSet(text);
  return out;
}

// Keeps a stack of the open elements while pulling tokens, and collects entries in a map of its
// own. They are merged into the caller's table only after the whole text has parsed, so any
// failure on the way leaves that table as it was.
bool parseStringTable(zemplar::DudCore* core, zemplar::String* text, std::map<std::string, std::string>& table) {
  zemplar::XMLTokenizer tokenizer(core, text);
  TokenHolder holder(core->getGC());
  zemplar::XMLToken& token = *holder;
  std::map<std::string, std::string> found;
  std::vector<OpenElement> open;
  for (;;) {
    const zemplar::XMLTokenStatus status = tokenizer.getNext(token);
    if (status == zemplar::XMLTokenStatus::EndOfInput) break;
    if (status != zemplar::XMLTokenStatus::Ok) return false;
    const zemplar::XMLTokenType type = token.type();
    if (type == zemplar::XMLTokenType::Text || type == zemplar::XMLTokenType::CDATA) {
      // Only text directly inside a val counts, and only its first piece. In <val>A<b>x</b>C</val>
      // the entry becomes "A": "x" belongs to b, whose role is kOther, and "C" comes after
      // textTaken was set.
      if (open.empty() || open.back().role != Role::kVal || open.back().textTaken) continue;
      found[open.back().key] = utf8Of(token.text());
      open.back().textTaken = true;
      continue;
    }
    if (type != zemplar::XMLTokenType::ElementTag) continue;
    std::string name = utf8Of(token.text());
    // A closing tag arrives as an element tag whose name starts with a slash. "/str" must match
    // the innermost open element "str"; a mismatch or an empty stack fails the parse.
    if (!name.empty() && name[0] == '/') {
      if (open.empty() || open.back().name != std::string_view(name).substr(1)) return false;
      open.pop_back();
      continue;
    }
    // No closing tag will follow an empty element, so pushing it would leave the stack unbalanced.
    // An empty val therefore stores nothing for its key.
    if (token.isEmptyElement()) continue;
    const std::optional<std::string> key = name == "str" ? attributeOf(token, "name") : std::nullopt;
    const Role role = roleOf(open, name, key.has_value());
    // roleOf gives kStr only when the key exists, so the dereference is valid. A val takes over
    // the key of the str around it, which is the top of the stack until the push below.
    std::string entryKey = role == Role::kStr ? *key : role == Role::kVal ? open.back().key : std::string();
    open.push_back({std::move(name), role, std::move(entryKey)});
  }
  if (!open.empty()) return false;  // an element never closed
  // Entries replace those of the same key; keys the text does not mention keep their values.
  for (auto& [key, value] : found) table[key] = std::move(value);
  return true;
}

ResourceManager* ResourceManager::getInstance() {
  // Asks for an existing runtime only, so a string lookup never brings one into being.
  runtime::Runtime* runtime = runtime::Runtime::existingInstance();
  return runtime != nullptr ? runtime->getResourceManager() : nullptr;
}

const std::string& ResourceManager::getString(const std::string& identifier) {
  // Static because the method returns a reference, which must stay valid after the call. A
  // reference to a found string lives in the table and does not survive a later load() that
  // replaces it.
  static const std::string kEmpty;
  const std::map<std::string, std::string>& strings = getStrings();
  const auto it = strings.find(identifier);
  return it != strings.end() ? it->second : kEmpty;
}

const std::map<std::string, std::string>& ResourceManager::getStrings() {
  if (!m_loaded) static_cast<void>(load());
  return m_strings;
}

bool ResourceManager::readResourceData(const std::string& path, std::vector<std::uint8_t>& out) {
  const std::uint8_t* held = nullptr;
  std::uint32_t size = 0;
  if (!getResourceInfo(path, held, size)) return false;
  // The buffer is sized and zeroed before anything is read, so the terminator is in place whatever
  // path fills the rest: a resource of 5 bytes gets a buffer of 9.
  out.assign(std::size_t(size) + kTerminatorBytes, 0);
  if (size == 0) return true;
  // A resource held in memory is copied and needs no readResource call.
  if (held != nullptr) {
    std::memcpy(out.data(), held, size);
    return true;
  }
  std::uint32_t countRead = 0;
  // A short read counts as a failure, and the buffer is emptied so that no partial content gets
  // through.
  if (!readResource(path, out.data(), size, countRead) || countRead != size) {
    out.clear();
    return false;
  }
  return true;
}

bool ResourceManager::load() {
  std::string path;
  if (!getResourcePath(path)) return false;
  std::vector<std::uint8_t> bytes;
  // A file whose bytes cannot be had counts as empty text.
  const std::string decoded =
      readResourceData(path, bytes) ? decodeResourceText(bytes.data(), std::uint32_t(bytes.size() - kTerminatorBytes))
                                    : std::string();
  if (decoded.empty()) {
    m_loaded = true;  // an empty document parses, with nothing in it
    return true;
  }
  // Checked only now because empty text needs no virtual machine; from here on strings and the
  // tokenizer do. m_loaded stays false, so a later lookup tries again.
  if (m_core == nullptr) return false;
  // Content before SWF 6 makes its strings from the system code page.
  zemplar::String* text = nullptr;
  if (m_player != nullptr && m_player->getSwfVersion() < 6) {
    // The decoded bytes are taken as code-page text and converted to UTF-8 again. A null result is
    // replaced by "", and the buffer is freed once the string has been made from it.
    char* converted = convertToUTF8(decoded.c_str(), kSelectorSystemCodePage);
    text = m_core->newStringUTF8CString(converted != nullptr ? converted : "");
    Vxgc::systemFreeIfSet(converted);
  } else {
    text = m_core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(decoded.data()), std::int32_t(decoded.size()));
  }
  // Parsing into a copy makes a repeated load() add to the earlier entries, and m_strings changes
  // only when the parse succeeds.
  std::map<std::string, std::string> table = m_strings;
  if (!parseStringTable(m_core, text, table)) return false;
  m_strings = std::move(table);
  m_loaded = true;
  return true;
}

Plat_ResourceManager::Plat_ResourceManager(CorePlayer* player, zemplar::DudCore* core, std::string resourceDirectory)
    : ResourceManager(player, core), m_resourceDirectory(std::move(resourceDirectory)) {}

Plat_ResourceManager::Plat_ResourceManager(CorePlayer* player, zemplar::DudCore* core)
    : Plat_ResourceManager(player, core, KYNBundle::kynbundle().resourcePath()) {}

bool Plat_ResourceManager::getResourcePath(std::string& path) {
  const std::optional<std::string> found = KYNBundle(m_resourceDirectory).pathForResource(kResourceName, kResourceType);
  if (!found) return false;
  path = *found;
  return true;
}

bool Plat_ResourceManager::getResourceInfo(const std::string& path, const std::uint8_t*& bytes, std::uint32_t& size) {
  // The null pointer tells readResourceData that the bytes are on disk and must come through
  // readResource.
  bytes = nullptr;
  size = 0;
  const std::optional<std::uint64_t> fileSize = hostFileSize(path);
  // The size is a 32-bit quantity; a larger file has none to give.
  if (!fileSize || *fileSize > std::numeric_limits<std::uint32_t>::max() - kTerminatorBytes) return false;
  size = std::uint32_t(*fileSize);
  return true;
}

bool Plat_ResourceManager::readResource(const std::string& path, std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint32_t& countRead) {
  countRead = 0;
  const std::uint8_t* held = nullptr;
  std::uint32_t size = 0;
  // The size is asked for again, so a file that has outgrown the caller's buffer since it was
  // sized is refused. The count stays 0 on each failing path.
  if (!getResourceInfo(path, held, size) || size > bufferSize) return false;
  if (!hostReadWholeFile(path, buffer, bufferSize)) return false;
  countRead = size;
  return true;
}

}  // namespace rsc
