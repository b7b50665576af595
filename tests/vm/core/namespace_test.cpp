// Namespaces (creation from values, equality, enumeration), namespace sets,
// multinames (message texts, matching, stores) and the API-version tables.
#include "vm/core/namespace.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace_set.h"
#include "vm/core/NativeTables.h"

namespace {

using namespace zemplar;
using vm_test::CoreFixture;
using vm_test::KeptObjects;
using vm_test::text;

// Each test starts from a core whose API table holds eleven versions counted from 660, so version
// v owns bit v - 660. The helpers build interned strings, strings that end in an API marker, and
// interned namespaces. Many checks compare pointers, so whether an object came from an intern call
// or was made apart decides the expected answer.
class NamespaceTest : public ::testing::Test {
 protected:
  NamespaceTest() {
    // This has to run before a test asks for API bits, markers or versioned URIs. With 11 versions
    // from 660 the bits run from 1 (660) to 1u << 10 (670), and later expectations such as 2047
    // and 1024 follow from that.
    core->configureAPIs(660, 11, std::int32_t(std::size(kVersionedUris)), kVersionedUris, kApiCompatibility);
  }
  String* s(const char* t) { return core->internStringLatin1(t); }
  // Widens the text one char to one UTF-16 unit, so it suits ASCII literals, and appends the
  // marker as a final unit. The result does not go through the intern call that s() uses.
  String* marked(const char* t, char16_t marker) {
    std::u16string units(t, t + std::char_traits<char>::length(t));
    units.push_back(marker);
    return core->newStringUTF16(units.data(), std::int32_t(units.size()));
  }
  // Interns the namespace, so a second call with the same URI and kind is meant to give the same
  // object, and registers it with kept for the length of the test.
  Namespace* ns(const char* uri, Namespace::Kind kind = Namespace::kPublic) {
    return kept.keep(core->internNamespace(core->newNamespace(s(uri), kind)));
  }

  // Declaration order matters: core and kept are initialised from f, and destruction runs
  // backwards, so kept goes before the collector it refers to.
  CoreFixture f;
  DudCore* core = f.core;
  KeptObjects kept{f.gc};
};

TEST_F(NamespaceTest, ApiTablesAndMarkers) {
  EXPECT_EQ(core->currentApi(), 1u << 10);
  EXPECT_EQ(core->apiBitForVersion(660), 1u);
  // 667 - 660 = 7, hence bit 7.
  EXPECT_EQ(core->apiBitForVersion(667), 1u << 7);
  // A marker is 0xE000 plus the version: 0xE294 is 0xE000 + 660 and gives bit 0, 0xE29E is 0xE000
  // + 670 and gives bit 10. 0xE29F would be 671, past the table, and gives no bit.
  EXPECT_EQ(core->apiFromMarker(marked("x", 0xE294)), 1u);
  EXPECT_EQ(core->apiFromMarker(marked("x", 0xE29E)), 1u << 10);
  EXPECT_EQ(core->apiFromMarker(marked("x", 0xE29F)), 0u);
  EXPECT_EQ(core->apiFromMarker(core->emptyString()), 0u);
  // Having a marker is a wider test than naming a known API: 0xE29F counts as a marker here
  // although apiFromMarker answers 0 for it. The range ends at 0xF8FF, as the next check with
  // 0xF900 shows.
  for (char16_t marker : {char16_t(0xE294), char16_t(0xE29E), char16_t(0xE29F), char16_t(0xF8FF)}) {
    EXPECT_TRUE(DudCore::hasAPIMarker(marked("x", marker))) << int(marker);
  }
  EXPECT_FALSE(DudCore::hasAPIMarker(marked("x", 0xF900)));
  EXPECT_FALSE(DudCore::hasAPIMarker(core->emptyString()));
  // Pointer equality: the stripped URI must be the interned string itself, not merely one with
  // equal text.
  EXPECT_EQ(core->internURIWithoutMarker(marked("sprax.display", 0xE294)), s("sprax.display"));
  String* plain = s("plain");
  EXPECT_EQ(core->internURIWithoutMarker(plain), plain);

  struct Case {
    const char* name;
    String* uri;
    bool versioned;
  };
  // Entries match as whole strings, so one letter less or more than "sprax.text" fails. A known
  // marker at the end is ignored, whereas 0xE000 is not accepted as one and leaves the URI
  // unversioned.
  const Case cases[] = {
      {"empty", core->emptyString(), true},
      {"first_entry", s("__AS3__.vec"), true},
      {"middle_entry", s("sprax.net.dns"), true},
      {"last_entry", s("zemplar"), true},
      {"marked_entry", marked("sprax.text", 0xE294), true},
      {"prefix_of_entry", s("sprax.tex"), false},
      {"entry_and_more", s("sprax.textx"), false},
      {"other", s("com.example"), false},
      {"marker_low", marked("sprax.text", 0xE000), false},
  };
  for (const Case& c : cases) EXPECT_EQ(core->uriIsVersioned(c.uri), c.versioned) << c.name;
  // Looks up each table entry, so an entry the lookup cannot reach is reported by its own URI.
  for (std::size_t i = 0; i < std::size(kVersionedUris); ++i) {
    EXPECT_TRUE(core->uriIsVersioned(s(kVersionedUris[i]))) << kVersionedUris[i];
  }

  EXPECT_EQ(core->compatibleAPIBits(0), 0u);
  // 2047 is 2^11 - 1, all eleven bits: the oldest API is compatible with itself and every later
  // one, while the newest (1024) has only itself.
  EXPECT_EQ(core->compatibleAPIBits(1), 2047u);
  EXPECT_EQ(core->compatibleAPIBits(1u << 10), 1024u);
  EXPECT_EQ(core->compatibleAPIBits(3), 2047u);  // not a single bit: entry 0

  NamespaceSet* set = core->versionedPublicNamespaces();
  // An assertion rather than an expectation, because the loop below indexes eleven members.
  ASSERT_EQ(set->count(), 11u);
  EXPECT_TRUE(set->containsAnyPublicNamespace());
  for (std::uint32_t i = 0; i < 11; ++i) {
    Namespace* member = set->nsAt(i);
    EXPECT_TRUE(member->isPublic());
    EXPECT_EQ(member->apiBits(), 1u << i);
    // The lookup by bit must return the set's own member, not an equal copy.
    EXPECT_EQ(core->getPublicNamespace(1u << i), member);
  }
  // 6 has two bits set, so it names no single version and falls back to member 0. Without an
  // argument the current API is used, which is member 10.
  EXPECT_EQ(core->getPublicNamespace(6), set->nsAt(0));
  EXPECT_EQ(core->getPublicNamespace(), set->nsAt(10));
  EXPECT_EQ(core->getAPI(), 1u << 10);
  EXPECT_NE(set->nsAt(0), core->publicNamespace());
}

TEST_F(NamespaceTest, CreationAndVersionedForms) {
  // API bits stay only when the URI is versioned and the kind is public. The two checks that
  // follow break one condition each and get 0 bits from the same argument 4.
  Namespace* display = kept.keep(core->newNamespace(s("sprax.display"), Namespace::kPublic, 4));
  EXPECT_EQ(display->apiBits(), 4u);
  EXPECT_EQ(display->getPrefix(), atom::kUndefined);
  EXPECT_EQ(kept.keep(core->newNamespace(s("com.x"), Namespace::kPublic, 4))->apiBits(), 0u);
  EXPECT_EQ(kept.keep(core->newNamespace(s("sprax.display"), Namespace::kProtected, 4))->apiBits(), 0u);
  EXPECT_EQ(kept.keep(core->newNamespace(core->emptyString(), Namespace::kPublic))->getPrefix(),
            core->emptyString()->toAtom());

  // Asking for other bits gives a namespace with the same URI and those bits. Repeating the
  // request returns the same object, so the answer is interned.
  Namespace* v1 = core->versionedNamespaceFor(display, 2);
  EXPECT_EQ(v1->apiBits(), 2u);
  EXPECT_EQ(v1->getURI(), display->getURI());
  EXPECT_EQ(core->versionedNamespaceFor(display, 2), v1);
  Namespace* other = ns("com.x");
  // An unversioned URI has no versioned forms: the argument comes straight back, whatever bits are
  // asked for.
  EXPECT_EQ(core->versionedNamespaceFor(other, 2), other);
  // A namespace of the bits asked for is its own answer only when it is
  // the interned one: an equal namespace made apart answers the interned.
  Namespace* v4 = core->versionedNamespaceFor(display, 4);
  // display already has bits 4 but came from newNamespace without interning, so the interned equal
  // is returned in its place.
  EXPECT_NE(v4, display);
  EXPECT_EQ(v4->apiBits(), 4u);
  EXPECT_EQ(core->versionedNamespaceFor(v4, 4), v4);
  EXPECT_EQ(core->versionedNamespaceFor(display, 4), v4) << "made apart, of the interned one's bits";
  EXPECT_EQ(core->versionedNamespaceFor(v4, 2), v1);
  Namespace* otherApart = kept.keep(core->newNamespace(s("com.x"), Namespace::kPublic));
  EXPECT_EQ(core->versionedNamespaceFor(otherApart, 0), otherApart) << "an unversioned URI";
  EXPECT_EQ(core->versionedNamespaceFor(other, 0), other);

  // The one-argument conversion.
  Namespace* fromString = kept.keep(core->newNamespaceFromAtom(vm_test::str(core, "sprax.geom"), Namespace::kPublic));
  EXPECT_EQ(fromString->getURI(), s("sprax.geom"));
  // A versioned URI converted from a plain string takes the current API's bit, here version 670.
  EXPECT_EQ(fromString->apiBits(), 1u << 10);
  Namespace* copy = kept.keep(core->newNamespaceFromAtom(display->toAtom(), Namespace::kPublic));
  EXPECT_EQ(copy->getURI(), display->getURI());
  EXPECT_EQ(copy->getPrefix(), display->getPrefix());
  EXPECT_EQ(kept.keep(core->newNamespaceFromAtom(atom::fromInteger(5), Namespace::kPublic))->getURI(), s("5"));
  EXPECT_EQ(kept.keep(core->newNamespaceFromAtom(vm_test::str(core, ""), Namespace::kPublic))->getPrefix(),
            core->emptyString()->toAtom());

  // The two-argument conversion.
  struct Case {
    const char* name;
    Atom prefix;
    Atom uri;
    bool isNull;
    Atom expectedPrefix;
  };
  const Atom emptyPrefix = core->emptyString()->toAtom();
  // A non-empty prefix needs a URI, otherwise the result is null. With an empty URI the prefix
  // becomes the empty string, and a prefix that is no NCName, such as "1p", is stored as undefined
  // while the namespace is still made.
  const Case cases[] = {
      {"prefix_without_uri", vm_test::str(core, "p"), vm_test::str(core, ""), true, 0},
      {"undefined_without_uri", atom::kUndefined, vm_test::str(core, ""), false, emptyPrefix},
      {"empty_without_uri", vm_test::str(core, ""), vm_test::str(core, ""), false, emptyPrefix},
      {"undefined_prefix", atom::kUndefined, vm_test::str(core, "u"), false, atom::kUndefined},
      {"ncname_prefix", vm_test::str(core, "p1"), vm_test::str(core, "u"), false, s("p1")->toAtom()},
      {"empty_prefix", vm_test::str(core, ""), vm_test::str(core, "u"), false, emptyPrefix},
      {"digit_prefix", vm_test::str(core, "1p"), vm_test::str(core, "u"), false, atom::kUndefined},
  };
  for (const Case& c : cases) {
    Namespace* made = core->newNamespaceFromPrefix(c.prefix, c.uri, Namespace::kPublic);
    EXPECT_EQ(made == nullptr, c.isNull) << c.name;
    // Null is an expected result for one row, so there is nothing to keep or read a prefix from.
    if (made == nullptr) continue;
    kept.keep(made);
    EXPECT_EQ(made->getPrefix(), c.expectedPrefix) << c.name;
  }
}

TEST_F(NamespaceTest, XmlNCNames) {
  struct Case {
    const char* name;
    Atom value;
    bool expected;
  };
  // The arrays end in 0 because they are passed with length -1, which leaves the length to be
  // found from the terminator.
  const char16_t greek[] = {0x3B1, 0x3B2, 0x0300, 0xB7, 0};
  const char16_t ideograph[] = {0x4E00, 0x3005, 0};
  const char16_t symbol[] = {'a', 0x2200, 0};
  // undefined and null must be refused as values: their texts would be valid names if they were
  // converted to strings first. Digits, dots, hyphens, combining marks and extenders are accepted
  // only after a valid first character.
  const Case cases[] = {
      {"empty", vm_test::str(core, ""), false},
      {"digit_first", vm_test::str(core, "1a"), false},
      {"colon", vm_test::str(core, "a:b"), false},
      {"undefined", atom::kUndefined, false},
      {"null", atom::kNullObject, false},
      {"underscore_letters", vm_test::str(core, "_abc"), true},
      {"letter_digits_dots_hyphens", vm_test::str(core, "a1.2-3"), true},
      {"hyphen_first", vm_test::str(core, "-a"), false},
      {"space", vm_test::str(core, "a b"), false},
      {"greek_combining_extender", core->newStringUTF16(greek, -1)->toAtom(), true},
      {"ideograph_extender", core->newStringUTF16(ideograph, -1)->toAtom(), true},
      {"math_symbol", core->newStringUTF16(symbol, -1)->toAtom(), false},
      {"latin1_letter", vm_test::str(core, "\xE9t\xE9"), true},
      {"multiplication_sign", vm_test::str(core, "a\xD7"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(core->isXmlNCName(c.value), c.expected) << c.name;
}

TEST_F(NamespaceTest, EqualityAndEnumeration) {
  Namespace* a = ns("a.b");
  // Equality goes by URI and kind, not identity: this namespace is a separate object, and the next
  // one differs only in kind.
  EXPECT_TRUE(a->equals(kept.keep(core->newNamespace(s("a.b"), Namespace::kPublic))));
  EXPECT_FALSE(a->equals(kept.keep(core->newNamespace(s("a.b"), Namespace::kProtected))));
  EXPECT_FALSE(a->hasStringPrefix());
  Namespace* prefixed = kept.keep(core->newNamespaceFromPrefix(vm_test::str(core, "p"), vm_test::str(core, "a.b"), 0));
  EXPECT_TRUE(prefixed->hasStringPrefix());

  std::int32_t i = 0;
  std::vector<std::string> names;
  // Index 0 both starts the enumeration and ends it, so real indexes begin at 1: uri is 1 and
  // prefix is 2. Index 3 therefore has no name, and index 0 has no value.
  while ((i = Namespace::nextNameIndex(i)) != 0) {
    names.push_back(text(atom::pointer<String>(Namespace::nameAt(core, i))) + "=" +
                    text(core->atomToString(prefixed->valueAt(i))));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"uri=a.b", "prefix=p"}));
  EXPECT_EQ(Namespace::nameAt(core, 3), atom::kNullString);
  EXPECT_EQ(prefixed->valueAt(0), atom::kUndefined);
}

TEST_F(NamespaceTest, SetsAndMultinameTexts) {
  Namespace* pub = core->publicNamespace();
  Namespace* ab = ns("a.b");
  NamespaceSet* empty = NamespaceSet::allocate(f.gc, 0);
  EXPECT_EQ(text(empty->format(core)), "{}");
  NamespaceSet* set = NamespaceSet::allocate(f.gc, 3);
  set->setNsAt(0, ns("a"));
  set->setNsAt(1, ns("b"));
  // Checked while slot 2 is still unfilled, so the search must also cope with a set that is only
  // partly set up.
  EXPECT_FALSE(set->containsAnyPublicNamespace());
  set->setNsAt(2, pub);
  EXPECT_TRUE(set->containsAnyPublicNamespace());
  EXPECT_EQ(text(set->format(core)), "{a,b,public}");
  EXPECT_TRUE(NamespaceSet::ofOne(f.gc, pub)->containsAnyPublicNamespace());
  NamespaceSet* abPublic = NamespaceSet::allocate(f.gc, 2);
  abPublic->setNsAt(0, ab);
  abPublic->setNsAt(1, pub);

  String* c = s("C");
  Multiname runtimeName(pub, nullptr);
  runtimeName.setFlags(Multiname::kQualified | Multiname::kRuntimeName);
  Multiname runtimeNs;
  runtimeNs.setName(c);
  runtimeNs.setFlags(Multiname::kRuntimeNamespace);
  Multiname noNamespace;
  noNamespace.setName(c);
  Multiname oneMemberSet(NamespaceSet::ofOne(f.gc, ab), c);
  // The existing flags are passed back with kQualified added, so that whatever the constructor set
  // is kept.
  oneMemberSet.setFlags(oneMemberSet.flags() | Multiname::kQualified);
  struct Case {
    const char* name;
    Multiname m;
    const char* mode0;
    const char* mode1;
    const char* mode2;
  };
  // The modes differ only for sets: full braces all members, message shortens to the bare name
  // when public is among them, and namespaces lists the members without the name. The attribute
  // sign follows a single namespace ("a.b::@C") but precedes a set ("@{a.b,public}::C").
  const Case cases[] = {
      {"public", Multiname(pub, c), "C", "C", "C"},
      {"qualified", Multiname(ab, c), "a.b::C", "a.b::C", "a.b::C"},
      {"attribute", Multiname(pub, c, true), "@C", "@C", "@C"},
      {"qualified_attribute", Multiname(ab, c, true), "a.b::@C", "a.b::@C", "a.b::@C"},
      {"any_name", Multiname(ab, nullptr), "a.b::*", "a.b::*", "a.b::*"},
      {"runtime_name", runtimeName, "[]", "[]", "[]"},
      {"runtime_namespace", runtimeNs, "[]::C", "[]::C", "[]::C"},
      {"no_namespace", noNamespace, "*::C", "*::C", "*::C"},
      {"set", Multiname(abPublic, c), "{a.b,public}::C", "C", "a.b,public"},
      {"attribute_set", Multiname(abPublic, c, true), "@{a.b,public}::C", "@C", "@a.b,public"},
      {"qualified_one_member_set", oneMemberSet, "a.b::C", "a.b::C", "a.b::C"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(text(k.m.format(core, Multiname::kModeFull)), k.mode0) << k.name;
    EXPECT_EQ(text(k.m.format(core, Multiname::kModeMessage)), k.mode1) << k.name;
    EXPECT_EQ(text(k.m.format(core, Multiname::kModeNamespaces)), k.mode2) << k.name;
  }
  // Picks the "qualified" row by position, so reordering the table changes what this checks.
  EXPECT_EQ(text(core->multinameToString(&cases[1].m)), "a.b::C");
  EXPECT_EQ(core->multinameToString(nullptr), core->emptyString());

  struct QCase {
    const char* name;
    Namespace* ns;
    bool attribute;
    bool hide;
    const char* expected;
  };
  Namespace* internal = ns("a.b", Namespace::kPackageInternal);
  // Here the attribute sign comes before the URI, unlike in Multiname::format. Hiding drops the
  // URI of the package-internal namespace only; a public one with the same URI still shows it.
  const QCase qcases[] = {
      {"public", pub, false, false, "C"},
      {"uri", ab, false, false, "a.b::C"},
      {"attribute", ab, true, false, "@a.b::C"},
      {"hidden_internal", internal, false, true, "C"},
      {"shown_internal", internal, false, false, "a.b::C"},
      {"hide_keeps_public_kind", ab, false, true, "a.b::C"},
  };
  for (const QCase& q : qcases) {
    EXPECT_EQ(text(Multiname::formatQName(core, q.ns, c, q.attribute, q.hide)), q.expected) << q.name;
  }
}

TEST_F(NamespaceTest, MultinameMatching) {
  Namespace* ab = ns("a.b");
  Namespace* abInternal = ns("a.b", Namespace::kPackageInternal);
  Namespace* abVersioned = kept.keep(core->newNamespace(s("a.b"), Namespace::kPublic));
  // Set by hand after creation, to get a namespace with the URI and kind of ab but its own API
  // bits.
  abVersioned->setApiBits(8);
  String* c = s("C");
  String* d = s("D");
  NamespaceSet* set = NamespaceSet::allocate(f.gc, 2);
  set->setNsAt(0, ns("x"));
  set->setNsAt(1, ab);
  Multiname concrete(ab, c);
  Multiname anything;
  Multiname anyNameInAb(ab, nullptr);
  struct Case {
    const char* name;
    Multiname pattern;
    // A pointer, since a pattern may be matched against no name at all: the full wildcard accepts
    // null, a pattern with a namespace does not.
    const Multiname* other;
    bool expected;
  };
  const Multiname versioned(abVersioned, c);
  const Multiname internal(abInternal, c);
  const Multiname attribute(ab, c, true);
  const Multiname otherName(ab, d);
  // Even the full wildcard refuses an attribute when it is not one itself. A set matches if one
  // member fits, so {x, a.b} accepts a.b::C, but the package-internal a.b fits neither member.
  const Case cases[] = {
      {"wildcard_null", anything, nullptr, true},
      {"wildcard_any", anything, &concrete, true},
      {"attribute_differs", anything, &attribute, false},
      {"same", Multiname(ab, c), &concrete, true},
      {"api_bits_ignored", Multiname(ab, c), &versioned, true},
      {"kind_differs", Multiname(ab, c), &internal, false},
      {"name_differs", Multiname(ab, c), &otherName, false},
      {"named_null", Multiname(ab, c), nullptr, false},
      {"any_name", anyNameInAb, &otherName, true},
      {"any_name_null", anyNameInAb, nullptr, false},
      {"set_member", Multiname(set, c), &concrete, true},
      {"set_non_member", Multiname(set, c), &internal, false},
  };
  for (const Case& k : cases) EXPECT_EQ(k.pattern.matches(k.other), k.expected) << k.name;
}

// A collected holder of a multiname: assign counts, clear releases.
struct MultinameHolder : public Vxgc::GCObject {
  Multiname name;
};

TEST_F(NamespaceTest, MultinameAssignCountsAndClearReleases) {
  auto* holder = kept.keepPlain(new (f.gc) MultinameHolder());
  Namespace* ab = kept.keep(core->newNamespace(s("a.b"), Namespace::kPublic));
  String* c = kept.keep(core->newStringLatin1("C"));
  // Baselines are taken after keep, so the checks measure only the counts that the holder adds or
  // gives up.
  const std::uint32_t nsCount = ab->getRefCount();
  const std::uint32_t nameCount = c->getRefCount();
  // The temporary is gone by the next line, so the one extra count on each object belongs to the
  // holder.
  holder->name.assign(Multiname(ab, c, true));
  EXPECT_EQ(ab->getRefCount(), nsCount + 1);
  EXPECT_EQ(c->getRefCount(), nameCount + 1);
  EXPECT_TRUE(holder->name.isAttr());
  NamespaceSet* set = NamespaceSet::ofOne(f.gc, ab);
  // Taken again once the set exists, so any count the set has on ab is already included. Assigning
  // the set then drops the holder's direct count on ab, giving withSet - 1.
  const std::uint32_t withSet = ab->getRefCount();
  holder->name.assign(Multiname(set, c));
  EXPECT_EQ(ab->getRefCount(), withSet - 1);
  EXPECT_EQ(holder->name.getNsset(), set);
  EXPECT_EQ(holder->name.getNamespace(0), ab);
  holder->name.clear();
  // Two assigns and one clear end at the baseline, which shows that the second assign did not
  // leave the first one's count on the name behind.
  EXPECT_EQ(c->getRefCount(), nameCount);
  EXPECT_EQ(holder->name.getName(), nullptr);
  EXPECT_EQ(holder->name.flags(), 0u);
}

}  // namespace
