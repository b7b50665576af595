// api/net/group_specifier_compiled.cpp: the compiled half of
// sprax.net.GroupSpecifier. Options are kept as complete option records in
// the instance's fifteen text slots (an empty text is an absent option);
// the specifier texts are their concatenations. The clear-text password
// records only ever appear in the texts with authorizations (toString
// among them), never in groupspecWithoutAuthorizations. Members that throw
// compute their value before they store anything, so a failed call
// changes no option.
#include <initializer_list>
#include <string>

#include "api/net/byte_array_object.h"
#include "api/net/group_specifier_text.h"
#include "api/net/groupspec_object.h"
#include "net/transport/url/sha256_digest.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::ByteArrayObject;
using zemplar::GroupspecClass;
using zemplar::GroupspecObject;
using zemplar::MethodEnv;
using zemplar::String;
namespace groupspec = zemplar::groupspec;

// Option types.
namespace option {
// Each type here is below 0x80, so vlu writes it as one byte, two digits. The clear-text password
// types are their hash types plus 0x10: 0x05 and 0x15 for publishing, 0x07 and 0x17 for posting.
constexpr std::uint32_t kRouting = 0x00;
constexpr std::uint32_t kMulticast = 0x01;
constexpr std::uint32_t kObjectReplication = 0x02;
constexpr std::uint32_t kPosting = 0x03;
constexpr std::uint32_t kPublishAuthHash = 0x05;
constexpr std::uint32_t kPostingAuthHash = 0x07;
constexpr std::uint32_t kIPMulticastAddress = 0x0a;
constexpr std::uint32_t kBootstrapPeer = 0x0b;
constexpr std::uint32_t kServerChannel = 0x0c;
constexpr std::uint32_t kDisablePeerToPeer = 0x0d;
constexpr std::uint32_t kName = 0x0e;
constexpr std::uint32_t kPublishPassword = 0x15;
constexpr std::uint32_t kPostingPassword = 0x17;
constexpr std::uint32_t kMemberUpdates = 0x1b;
}  // namespace option

zemplar::PlayerToplevel* specToplevel(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// The class object found through the environment, for members that are called on an instance or
// with a null class.
GroupspecClass* groupspecClass(MethodEnv* env) {
  return static_cast<GroupspecClass*>(specToplevel(env)->playerClass(GroupspecClass::kPlayerClassId));
}

// Raises the script's null reference error before a slot is touched. Members call it first, since
// the compiled call may pass a null self.
GroupspecObject* specSelf(MethodEnv* env, GroupspecObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// Without a message the error is constructed with no arguments at all, not with an empty text. The
// function does not return, so callers need no code after it.
[[noreturn]] void throwSpecError(MethodEnv* env, zemplar::ClassClosure* errorClass, const char* message = nullptr) {
  zemplar::PlayerToplevel* top = specToplevel(env);
  zemplar::ScriptObject* error =
      message == nullptr ? top->constructWithFormat<"">(errorClass)
                         : top->constructWithFormat<"S">(errorClass, env->core()->newStringLatin1(message));
  zemplar::throwAtom(env->core(), error->toAtom());
}

// The script error of a failed reading.
[[noreturn]] void throwTextError(MethodEnv* env, groupspec::TextError error) {
  zemplar::PlayerToplevel* top = specToplevel(env);
  // kRange becomes a RangeError and the others an ArgumentError. The default case is kArgument,
  // which readIPv6 alone gives; it reaches a script through s_p_inet_ptohex6, because
  // ipMulticastRecord reports the IPv4 reading's error instead.
  switch (error) {
    case groupspec::TextError::kRange: throwSpecError(env, top->rangeErrorClass());
    case groupspec::TextError::kInvalidAddress: throwSpecError(env, top->argumentErrorClass(), "Invalid address");
    default: throwSpecError(env, top->argumentErrorClass());
  }
}

// One byte becomes one character. The callers pass hexadecimal digits, so the text's length is
// twice the number of bytes it describes.
String* asciiText(MethodEnv* env, const std::string& text) {
  return env->core()->newStringLatin1(text.data(), std::int32_t(text.size()));
}

// A slot's text; a slot not yet set reads as empty.
String* slotText(MethodEnv* env, String* value) { return value != nullptr ? value : env->core()->emptyString(); }

// A null and a zero-length text count as the same thing, both for slots (option absent) and for
// arguments such as the name, password, salt and source.
bool isEmptyText(String* text) { return text == nullptr || text->length() == 0; }

// Slot writes in these members go through this call, which hands the runtime the owning object
// along with the slot's address. Do not assign a slot pointer directly.
void storeText(MethodEnv* env, GroupspecObject* self, String** slot, String* value) {
  zemplar::aotStoreSlotStr(env, slot, self, value);
}

using GroupspecSlots = sprax_net_GroupSpecifier_InstanceSlots;

// A flag option: its record when set, empty when not.
bool flagSet(MethodEnv* env, GroupspecObject* self, String* GroupspecSlots::*field) {
  // No boolean is kept anywhere: the presence of the record is the flag, so the getters and the
  // specifier text cannot disagree.
  return !isEmptyText(specSelf(env, self)->m_slots.*field);
}

void storeFlag(MethodEnv* env, GroupspecObject* self, String* GroupspecSlots::*field, std::uint32_t type,
               bool enabled) {
  String** slot = &(specSelf(env, self)->m_slots.*field);
  // A flag record has no value, just a length of 1 and the type: multicast (0x01) is stored as
  // "0101". Setting a flag twice stores the same record again and does not add a second one.
  storeText(env, self, slot, enabled ? asciiText(env, groupspec::flagRecord(type)) : env->core()->emptyString());
}

// Gives 64 digits whatever the input's length, also for an input of no bytes.
std::string digestHex(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t digest[kSha256DigestBytes];
  sha256Digest(bytes, length, digest);
  return groupspec::hexOfBytes(digest, sizeof digest);
}

// The option record of a value given as text: the value is appended as it
// is (a null value as "null", as string concatenation writes it), and the
// length counts its code units.
String* optionRecord(MethodEnv* env, std::uint32_t type, String* valueHex) {
  zemplar::DudCore* core = env->core();
  // A null peer identifier therefore gives the record "030bnull": four code units and the two type
  // digits, halved, make the length 3.
  String* value = valueHex != nullptr ? valueHex : core->internConstantString("null");
  // The length in the prefix counts bytes, so recordPrefix halves the digits of type and value
  // together: type 0x0b with "abcd" is (2 + 4) / 2 = 3, giving "030babcd".
  return core->concatStrings(asciiText(env, groupspec::recordPrefix(type, std::size_t(value->length()))), value);
}

// For values already built as digits. The name "ab" has the bytes 61 62, so its record is
// "030e6162": length 3, type 0e, then the value.
String* optionRecord(MethodEnv* env, std::uint32_t type, const std::string& valueHex) {
  return asciiText(env, groupspec::recordPrefix(type, valueHex.size()) + valueHex);
}

// The hexadecimal of a text's UTF-8 bytes (as ByteArray.writeUTFBytes
// writes them). TypeError 2007 for null, as writeUTFBytes raises it.
std::string utf8Hex(MethodEnv* env, String* text) {
  // The check has to precede the conversion to UTF-8. An empty text passes it and gives no digits,
  // so a caller that does not accept an empty value must test for it itself.
  specToplevel(env)->checkNull(text, "value");
  const zemplar::TempUtf8String utf8(text);
  return groupspec::hexOfBytes(utf8.bytes(), std::size_t(utf8.length()));
}

// The value of an authorization hash: the digest of the password's bytes,
// or with a salt the salt's bytes in hexadecimal followed by the digest of
// the salt's bytes and the password's bytes.
std::string saltedDigestHex(const std::uint8_t* password, std::size_t passwordLength, String* salt) {
  // Without a salt the value is the 64 digest digits alone, and the publish hash record begins
  // "2105" (33 bytes with the type).
  if (isEmptyText(salt)) return digestHex(password, passwordLength);
  const zemplar::TempUtf8String saltBytes(salt);
  // The explicit length keeps zero bytes inside the salt, which a plain C string would end at.
  std::string joined(saltBytes.c_str(), std::size_t(saltBytes.length()));
  joined.append(reinterpret_cast<const char*>(password), passwordLength);
  // The salt stands readable before the digest. For the salt "s" and the password "pw" the value
  // is "73" followed by the digest of the bytes "spw", 66 digits in all.
  return groupspec::hexOfBytes(saltBytes.bytes(), std::size_t(saltBytes.length())) +
         digestHex(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
}

// Sets or clears a password: the clear record and the hash record.
void setPasswordRecords(MethodEnv* env, GroupspecObject* self, String* password, String* salt, String** clearSlot,
                        std::uint32_t clearType, String** hashSlot, std::uint32_t hashType) {
  // A null or empty password removes both records, and the salt is then ignored. Clearing just one
  // would leave a hash without its password or a password without its hash.
  if (isEmptyText(password)) {
    storeText(env, self, hashSlot, env->core()->emptyString());
    storeText(env, self, clearSlot, env->core()->emptyString());
    return;
  }
  // The hexadecimal and the digest are taken from this one conversion, so both records describe
  // the same bytes.
  const zemplar::TempUtf8String bytes(password);
  const std::size_t length = std::size_t(bytes.length());
  String* clear = optionRecord(env, clearType, groupspec::hexOfBytes(bytes.bytes(), length));
  String* hash = optionRecord(env, hashType, saltedDigestHex(bytes.bytes(), length, salt));
  // Both strings are complete before the first store, so the two slots change together. For the
  // password "ab" the publish slot receives "03156162".
  storeText(env, self, clearSlot, clear);
  storeText(env, self, hashSlot, hash);
}

groupspec::PortArgument portArgumentOf(MethodEnv* env, Atom port) {
  groupspec::PortArgument argument;
  argument.absent = zemplar::atom::isNullOrUndefined(port);
  if (argument.absent) return argument;
  // Truthiness matters to readIPv6 alone: a port argument of 0 may still be replaced by a port in
  // the text, while any truthy argument together with a port in the text is an error.
  argument.truthy = env->core()->toBoolean(port);
  // The conversion may run script, so it is done once here and the number is shared by the IPv6
  // and IPv4 readings.
  argument.number = env->core()->toNumber(port);
  return argument;
}

// An address argument as the readings see it: null reads as the text
// "null" (which no reading accepts).
std::string addressText(String* address) {
  // The word "null" holds no hexadecimal digit, colon or bracket, so the IPv6 reading finds no
  // token and the IPv4 reading no quad. A null multicast address thus ends as "Invalid address".
  if (address == nullptr) return "null";
  const zemplar::TempUtf8String utf8(address);
  return std::string(utf8.c_str(), std::size_t(utf8.length()));
}

// The record of an IP multicast address; the errors of the readings.
String* ipMulticastRecord(MethodEnv* env, String* address, Atom port, String* source) {
  // Tested before the port is converted, so a refused source causes no script to run. A null or
  // empty source is accepted.
  if (!isEmptyText(source))
    throwSpecError(env, specToplevel(env)->argumentErrorClass(), "Source-Specific Multicast not supported");
  const groupspec::PortArgument argument = portArgumentOf(env, port);
  // The IPv6 reading is tried first, and whatever its failure, the IPv4 reading decides the
  // outcome. "ff02::1" with a port of 70000 is out of range for IPv6, yet the script sees "Invalid
  // address" because the text holds no dotted quad.
  const groupspec::Reading<std::string> value = groupspec::ipMulticastAddressValue(addressText(address), argument);
  if (!value.ok()) throwTextError(env, value.error);
  return optionRecord(env, option::kIPMulticastAddress, value.value);
}

String* concatTexts(MethodEnv* env, std::initializer_list<String*> parts) {
  zemplar::DudCore* core = env->core();
  String* text = core->emptyString();
  // Parts are joined in list order with nothing between them. Each goes through slotText, so a
  // slot not yet set adds nothing.
  for (String* part : parts) text = core->concatStrings(text, slotText(env, part));
  return text;
}

}  // namespace

void sprax_net_GroupSpecifier::iinit(MethodEnv* env, GroupspecObject* self, String* name) {
  const zemplar::CompiledFrame frame(env);
  // Must come before toAtom, which is called on self for the super constructor's argument.
  specSelf(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // Null and empty names are both refused here, so the null check inside utf8Hex cannot fire for a
  // constructor call. The super constructor has already run by then.
  if (isEmptyText(name)) throwSpecError(env, specToplevel(env)->argumentErrorClass(), "Name can not be empty");
  auto& slots = self->m_slots;
  storeText(env, self, &slots.m_tag, optionRecord(env, option::kName, utf8Hex(env, name)));
  storeText(env, self, &slots.m_unique, env->core()->emptyString());
  // From here on the options are put into their absent state through the same setters that scripts
  // use; the two password calls pass null, which clears both records of each pair.
  set_routingEnabled(env, self, false);
  set_multicastEnabled(env, self, false);
  set_objectReplicationEnabled(env, self, false);
  set_postingEnabled(env, self, false);
  setPublishPassword(env, self, nullptr, nullptr);
  setPostingPassword(env, self, nullptr, nullptr);
  p_clearIPMulticastAddresses(env, self);
  p_clearBootstrapPeers(env, self);
  set_serverChannelEnabled(env, self, false);
  set_peerToPeerDisabled(env, self, false);
  set_ipMulticastMemberUpdatesEnabled(env, self, false);
}

void sprax_net_GroupSpecifier::makeUnique(MethodEnv* env, GroupspecObject* self) {
  const zemplar::CompiledFrame frame(env);
  specSelf(env, self);
  // Asks for as many random bytes as the class allows; the text that comes back is used as the
  // record's value without further conversion.
  String* random = groupspecClass(env)->GetCryptoRandomString(GroupspecClass::kMaxRandomBytes);
  // Without random bytes the group would not be unique: refuse rather than
  // name a group others could guess.
  if (random == nullptr)
    throwSpecError(env, specToplevel(env)->errorClass(), "No random bytes for a unique group name");
  // This is a second name record, kept apart from the one in m_tag. Calling again replaces it, so
  // a specifier never collects several random parts.
  storeText(env, self, &self->m_slots.m_unique, optionRecord(env, option::kName, random));
}

bool sprax_net_GroupSpecifier::get_routingEnabled(MethodEnv* env, GroupspecObject* self) {
  return flagSet(env, self, &GroupspecSlots::m_routing);
}

void sprax_net_GroupSpecifier::set_routingEnabled(MethodEnv* env, GroupspecObject* self, bool on) {
  // Type 0x00 still takes a byte, since vlu writes at least one. The record is "0100", not an
  // empty text, and the getter can tell it from a cleared option.
  storeFlag(env, self, &GroupspecSlots::m_routing, option::kRouting, on);
}

bool sprax_net_GroupSpecifier::get_multicastEnabled(MethodEnv* env, GroupspecObject* self) {
  return flagSet(env, self, &GroupspecSlots::m_multicast);
}

void sprax_net_GroupSpecifier::set_multicastEnabled(MethodEnv* env, GroupspecObject* self, bool on) {
  storeFlag(env, self, &GroupspecSlots::m_multicast, option::kMulticast, on);
}

bool sprax_net_GroupSpecifier::get_objectReplicationEnabled(MethodEnv* env, GroupspecObject* self) {
  return flagSet(env, self, &GroupspecSlots::m_objectReplication);
}

void sprax_net_GroupSpecifier::set_objectReplicationEnabled(MethodEnv* env, GroupspecObject* self, bool on) {
  storeFlag(env, self, &GroupspecSlots::m_objectReplication, option::kObjectReplication, on);
}

bool sprax_net_GroupSpecifier::get_postingEnabled(MethodEnv* env, GroupspecObject* self) {
  return flagSet(env, self, &GroupspecSlots::m_posting);
}

void sprax_net_GroupSpecifier::set_postingEnabled(MethodEnv* env, GroupspecObject* self, bool on) {
  storeFlag(env, self, &GroupspecSlots::m_posting, option::kPosting, on);
}

bool sprax_net_GroupSpecifier::get_serverChannelEnabled(MethodEnv* env, GroupspecObject* self) {
  return flagSet(env, self, &GroupspecSlots::m_openServerChannel);
}

void sprax_net_GroupSpecifier::set_serverChannelEnabled(MethodEnv* env, GroupspecObject* self, bool on) {
  storeFlag(env, self, &GroupspecSlots::m_openServerChannel, option::kServerChannel, on);
}

bool sprax_net_GroupSpecifier::get_peerToPeerDisabled(MethodEnv* env, GroupspecObject* self) {
  // The sense is reversed against the other flags: a stored record means that peer-to-peer is
  // switched off, and the absent record is the default.
  return flagSet(env, self, &GroupspecSlots::m_disablePeerToPeer);
}

void sprax_net_GroupSpecifier::set_peerToPeerDisabled(MethodEnv* env, GroupspecObject* self, bool on) {
  storeFlag(env, self, &GroupspecSlots::m_disablePeerToPeer, option::kDisablePeerToPeer, on);
}

bool sprax_net_GroupSpecifier::get_ipMulticastMemberUpdatesEnabled(MethodEnv* env, GroupspecObject* self) {
  return flagSet(env, self, &GroupspecSlots::m_ipMulticastMemberUpdates);
}

void sprax_net_GroupSpecifier::set_ipMulticastMemberUpdatesEnabled(MethodEnv* env, GroupspecObject* self, bool on) {
  storeFlag(env, self, &GroupspecSlots::m_ipMulticastMemberUpdates, option::kMemberUpdates, on);
}

void sprax_net_GroupSpecifier::setPublishPassword(MethodEnv* env, GroupspecObject* self, String* password,
                                                  String* salt) {
  const zemplar::CompiledFrame frame(env);
  auto& slots = specSelf(env, self)->m_slots;
  // The two slots end up in different texts: the clear record in authorizations, the hash record
  // in groupspecWithoutAuthorizations. Swapping the slot arguments would put the password into the
  // text meant to omit it.
  setPasswordRecords(env, self, password, salt, &slots.m_publishAuth, option::kPublishPassword,
                     &slots.m_publishAuthHash, option::kPublishAuthHash);
}

void sprax_net_GroupSpecifier::setPostingPassword(MethodEnv* env, GroupspecObject* self, String* password,
                                                  String* salt) {
  const zemplar::CompiledFrame frame(env);
  auto& slots = specSelf(env, self)->m_slots;
  // Works as for the publish password, on its own pair of slots, so setting or clearing one
  // password leaves the other alone.
  setPasswordRecords(env, self, password, salt, &slots.m_postingAuth, option::kPostingPassword,
                     &slots.m_postingAuthHash, option::kPostingAuthHash);
}

// The identifier is not checked: it is appended as given.
void sprax_net_GroupSpecifier::addBootstrapPeer(MethodEnv* env, GroupspecObject* self, String* peerID) {
  const zemplar::CompiledFrame frame(env);
  auto& slots = specSelf(env, self)->m_slots;
  String* record = optionRecord(env, option::kBootstrapPeer, peerID);
  // Adds to what is there, in call order and without looking for duplicates: peers "aabb" and
  // "ccdd" give "030baabb030bccdd".
  storeText(env, self, &slots.m_bootstrapPeers, concatTexts(env, {slots.m_bootstrapPeers, record}));
}

void sprax_net_GroupSpecifier::addIPMulticastAddress(MethodEnv* env, GroupspecObject* self, String* address, Atom port,
                                                     String* source) {
  const zemplar::CompiledFrame frame(env);
  specSelf(env, self);
  String* record = ipMulticastRecord(env, address, port, source);
  // Read after the port's conversion, which may have run script.
  auto& slots = self->m_slots;
  // If that script added an address to this same object, the joined text starts from the slot that
  // includes it, so neither record is lost. Duplicates are kept.
  storeText(env, self, &slots.m_ipMulticastAddresses, concatTexts(env, {slots.m_ipMulticastAddresses, record}));
}

String* sprax_net_GroupSpecifier::groupspecWithoutAuthorizations(MethodEnv* env, GroupspecObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = specSelf(env, self)->m_slots;
  // The order is fixed here, so the order in which a script sets its options does not change the
  // text. A group named "ab" with multicast on reads "G:0101030e616200". The "00" closes the
  // options: a record's length counts its type byte and so is never zero. Addresses and peers
  // follow the "00".
  return concatTexts(env, {env->core()->internConstantString("G:"), s.m_routing, s.m_multicast, s.m_objectReplication,
                      s.m_posting, s.m_publishAuthHash, s.m_postingAuthHash, s.m_openServerChannel,
                      s.m_disablePeerToPeer, s.m_tag, s.m_unique, s.m_ipMulticastMemberUpdates,
                      env->core()->internConstantString("00"), p_groupspecExtras(env, self)});
}

String* sprax_net_GroupSpecifier::authorizations(MethodEnv* env, GroupspecObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = specSelf(env, self)->m_slots;
  // Publish comes before posting. The text is empty when neither password is set.
  return concatTexts(env, {s.m_publishAuth, s.m_postingAuth});
}

String* sprax_net_GroupSpecifier::groupspecWithAuthorizations(MethodEnv* env, GroupspecObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The authorizations are appended at the very end, behind the addresses and peers, so the text
  // without them is an exact prefix of this one.
  return concatTexts(env, {groupspecWithoutAuthorizations(env, self), authorizations(env, self)});
}

String* sprax_net_GroupSpecifier::toString(MethodEnv* env, GroupspecObject* self) {
  return groupspecWithAuthorizations(env, self);
}

void sprax_net_GroupSpecifier::p_clearIPMulticastAddresses(MethodEnv* env, GroupspecObject* self) {
  storeText(env, specSelf(env, self), &self->m_slots.m_ipMulticastAddresses, env->core()->emptyString());
}

void sprax_net_GroupSpecifier::p_clearBootstrapPeers(MethodEnv* env, GroupspecObject* self) {
  storeText(env, specSelf(env, self), &self->m_slots.m_bootstrapPeers, env->core()->emptyString());
}

String* sprax_net_GroupSpecifier::p_groupspecExtras(MethodEnv* env, GroupspecObject* self) {
  const auto& s = specSelf(env, self)->m_slots;
  // Addresses come before peers, whatever the order in which they were added.
  return concatTexts(env, {s.m_ipMulticastAddresses, s.m_bootstrapPeers});
}

// ---- statics ----

String* sprax_net_GroupSpecifier::s_encodePostingAuthorization(MethodEnv* env, GroupspecClass*, String* password) {
  const zemplar::CompiledFrame frame(env);
  // For a non-empty password this is the same record that setPostingPassword keeps in
  // m_postingAuth. An empty one is not treated as absent here: it gives "0117", and null raises
  // the TypeError.
  return optionRecord(env, option::kPostingPassword, utf8Hex(env, password));
}

String* sprax_net_GroupSpecifier::s_encodePublishAuthorization(MethodEnv* env, GroupspecClass*, String* password) {
  const zemplar::CompiledFrame frame(env);
  // The counterpart for publishing: an empty password gives "0115", where setPublishPassword would
  // clear the option.
  return optionRecord(env, option::kPublishPassword, utf8Hex(env, password));
}

String* sprax_net_GroupSpecifier::s_encodeIPMulticastAddressSpec(MethodEnv* env, GroupspecClass*, String* address,
                                                                 Atom port, String* source) {
  const zemplar::CompiledFrame frame(env);
  return ipMulticastRecord(env, address, port, source);
}

String* sprax_net_GroupSpecifier::s_encodeBootstrapPeerIDSpec(MethodEnv* env, GroupspecClass*, String* peerID) {
  const zemplar::CompiledFrame frame(env);
  // Returns the record that addBootstrapPeer would append, without touching an instance; the
  // identifier is equally unchecked.
  return optionRecord(env, option::kBootstrapPeer, peerID);
}

String* sprax_net_GroupSpecifier::s_p_hexByte(MethodEnv* env, GroupspecClass*, double b) {
  // The fraction is dropped before the range test: 255.9 gives "ff" and -0.5 gives "00", while
  // 256, -1 and NaN raise a RangeError.
  const groupspec::Reading<std::string> text = groupspec::hexByte(b);
  if (!text.ok()) throwTextError(env, text.error);
  return asciiText(env, text.value);
}

String* sprax_net_GroupSpecifier::s_p_vlu(MethodEnv* env, GroupspecClass*, std::uint32_t n) {
  // Seven bits per byte, highest group first, with the top bit set on all but the last: 300 is 2 *
  // 128 + 44 and gives "822c"; 0 gives "00".
  return asciiText(env, groupspec::vlu(n));
}

String* sprax_net_GroupSpecifier::s_p_toOption(MethodEnv* env, GroupspecClass*, std::uint32_t type, String* hex) {
  // A type of 0x80 or more takes several bytes, and the length counts them: type 300 with "ab"
  // gives "03822cab".
  return optionRecord(env, type, hex);
}

ByteArrayObject* sprax_net_GroupSpecifier::s_p_stringToBytes(MethodEnv* env, GroupspecClass*, String* s) {
  const zemplar::CompiledFrame frame(env);
  zemplar::PlayerToplevel* top = specToplevel(env);
  auto* bytes = static_cast<ByteArrayObject*>(
      top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId)));
  bytes->writeUTFBytes(s);
  return bytes;
}

String* sprax_net_GroupSpecifier::s_p_byteArrayToHex(MethodEnv* env, GroupspecClass*, ByteArrayObject* bytes) {
  if (bytes == nullptr) zemplar::aotThrowNullReference(env);
  // Takes the array from its first byte up to its length; its current position plays no part.
  return asciiText(env, groupspec::hexOfBytes(bytes->file().data(), bytes->get_length()));
}

String* sprax_net_GroupSpecifier::s_p_SHA256(MethodEnv* env, GroupspecClass* self, ByteArrayObject* bytes) {
  // Falls back to the class found through the environment when the call comes with a null class.
  return (self != nullptr ? self : groupspecClass(env))->calcSHA256Digest(bytes);
}

String* sprax_net_GroupSpecifier::s_p_SaltedSHA256(MethodEnv* env, GroupspecClass*, String* salt,
                                                   ByteArrayObject* bytes) {
  if (bytes == nullptr) zemplar::aotThrowNullReference(env);
  // Returns the bare value, without length and type. A null or empty salt gives the plain digest.
  return asciiText(env, saltedDigestHex(bytes->file().data(), bytes->get_length(), salt));
}

String* sprax_net_GroupSpecifier::s_p_encodeIPMulticastAddress(MethodEnv* env, GroupspecClass*, String* address,
                                                               Atom port, String* source) {
  const zemplar::CompiledFrame frame(env);
  return ipMulticastRecord(env, address, port, source);
}

String* sprax_net_GroupSpecifier::s_p_inet_ptohex4(MethodEnv* env, GroupspecClass*, String* address, Atom port) {
  const zemplar::CompiledFrame frame(env);
  const groupspec::Reading<std::string> value = groupspec::readIPv4(addressText(address), portArgumentOf(env, port));
  if (!value.ok()) throwTextError(env, value.error);
  return asciiText(env, value.value);
}

String* sprax_net_GroupSpecifier::s_p_inet_ptohex6(MethodEnv* env, GroupspecClass*, String* address, Atom port) {
  const zemplar::CompiledFrame frame(env);
  // Here the IPv6 reading's own errors reach the script: a second "::" is a RangeError, and
  // "ff02::1" with a null port an ArgumentError without a message. With port 80 the same address
  // gives "ff02", 24 zeros, "0001" and "0050", 36 digits.
  const groupspec::Reading<std::string> value = groupspec::readIPv6(addressText(address), portArgumentOf(env, port));
  if (!value.ok()) throwTextError(env, value.error);
  return asciiText(env, value.value);
}

}  // namespace aot::player
