// The builtin type table and the description of every builtin class (both
// sides) agree with the builtin block as declc wrote it, read back with the
// ABC writer's independent reader: names, flags, bases, interfaces,
// constructor parameters and every public member with its kind, type,
// declaring class, parameters and metadata. The descriptions are taken
// through the describeTypeJSON native.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "builtin/builtin_tables.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "tools/abcwriter/abc_reader.h"
#include "vm/builtins/describe_type.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/type_description.h"

namespace {

using namespace zemplar;
namespace flags = describe_flags;

// Every part of the description, members in URI namespaces and Object's
// members included.
constexpr std::uint32_t kEverything = flags::kIncludeBases | flags::kIncludeInterfaces | flags::kIncludeVariables |
                                      flags::kIncludeAccessors | flags::kIncludeMethods | flags::kIncludeMetadata |
                                      flags::kIncludeConstructor | flags::kIncludeTraits;

// The declared block, with the names the core gives its types.
class DeclaredBlock {
 public:
  // Indexes the instances by display name. A later instance with the same display name would
  // replace the earlier entry, so classIndex relies on these names being distinct.
  DeclaredBlock() {
    const CompiledAbcInfo& info = aot::builtin::compiledAbcInfo;
    m_abc = abc::readAbc(std::span<const std::uint8_t>(info.abcData, info.abcLength));
    for (std::uint32_t i = 0; i < m_abc.file.instances.size(); ++i) m_byName[typeName(m_abc.file.instances[i].name)] = i;
  }
  const abc::AbcFile& file() const { return m_abc.file; }

  // The display name of a type reference ("*" for none); the typed vector
  // types carry the names the core gives them.
  static std::string typeName(const std::optional<abc::Multiname>& m) {
    // Both sides are compared as text, so this has to spell a type exactly as the descriptions do.
    // An absent reference is the untyped case.
    if (!m) return "*";
    // An applied type is spelled from its parts. Vector of the __AS3__.vec namespace applied to
    // int gives "__AS3__.vec::Vector.<int>", the same text the class Vector$int gets from the
    // renaming below.
    if (m->kind == abc::MnKind::TypeName) return typeName(m->typeArgs[0]) + ".<" + typeName(m->typeArgs[1]) + ">";
    std::string name = *m->name;
    const std::string uri = m->ns ? m->ns->uri : "";
    if (uri == "__AS3__.vec") {
      // The rename changes the local name and leaves the namespace, so the prefix is still added
      // at the end.
      static const std::map<std::string, std::string> kRenamed = {{"Vector$double", "Vector.<Number>"},
                                                                  {"Vector$int", "Vector.<int>"},
                                                                  {"Vector$uint", "Vector.<uint>"},
                                                                  {"Vector$object", "Vector.<*>"}};
      if (auto it = kRenamed.find(name); it != kRenamed.end()) name = it->second;
    }
    // The name alone in the public namespace (public kind, empty URI).
    const bool publicNs = m->ns && (m->ns->kind == abc::NsKind::Package || m->ns->kind == abc::NsKind::Namespace);
    // A name in a public kind with an empty URI stays bare, as in "Array". Other names get the
    // prefix, so an empty URI of another kind gives "::name", which cannot be mistaken for the
    // public one.
    return publicNs && uri.empty() ? name : uri + "::" + name;
  }
  // Takes a display name, not the local name. A name the block does not define makes map::at
  // throw, so a wrong base or interface name cannot silently pick class 0.
  std::uint32_t classIndex(const std::string& name) const { return m_byName.at(name); }
  bool hasClass(const std::string& name) const { return m_byName.count(name) != 0; }
  const abc::Instance& instance(std::uint32_t i) const { return m_abc.file.instances[i]; }

  // The metadata names of a list, without the builtin block's own markers.
  std::string metadata(const std::vector<std::uint32_t>& list) const {
    // Each entry becomes "[Name key=value]", and the fixture's metadata() has to write the same
    // form. An item without a key becomes " =value", so the described key must then be an empty
    // string, because str() would write a null one as "null".
    std::string out;
    for (std::uint32_t index : list) {
      const abc::Metadata& m = m_abc.file.metadata[index];
      if (m.name == "Version" || m.name == "native") continue;
      out += "[" + m.name;
      for (const auto& item : m.items) out += " " + item.first.value_or("") + "=" + item.second;
      out += "]";
    }
    return out;
  }
  // The metadata of the script trait that defines class i.
  std::string classMetadata(std::uint32_t i) const {
    for (const abc::Script& s : m_abc.file.scripts) {
      for (const abc::Trait& t : s.traits) {
        // The kind has to be tested along with the index, because the index of a trait of another
        // kind counts something else, such as methods, and could equal i by chance.
        if (t.kind == abc::TraitKind::Class && t.index == i) return metadata(t.metadata);
      }
    }
    return "";
  }
  std::string params(std::uint32_t method) const {
    const abc::MethodInfo& m = m_abc.file.methods[method];
    // The optional count applies to the last parameters. With three parameters and one optional, k
    // + 1 >= 3 first holds at k = 2, so just the third gets the "?". Without the flag the count is
    // 0 and no parameter is marked.
    const std::size_t optional = (m.flags & abc::kHasOptional) != 0 ? m.optionals.size() : 0;
    std::string out = "(";
    for (std::size_t k = 0; k < m.paramTypes.size(); ++k) {
      out += (k > 0 ? "," : "") + typeName(m.paramTypes[k]) + (k + optional >= m.paramTypes.size() ? "?" : "");
    }
    return out + ")";
  }
  std::string returnType(std::uint32_t method) const { return typeName(m_abc.file.methods[method].returnType); }

 private:
  abc::ReadResult m_abc;
  std::map<std::string, std::uint32_t> m_byName;
};

// One member as the test writes both sides of the comparison.
struct DeclaredMember {
  // Either trait is set, or at least one of getter and setter; declaredMembers clears the one side
  // when it fills the other. All three point into the block's AbcFile, so the block must outlive
  // them.
  const abc::Trait* trait = nullptr;  // slot or method
  const abc::Trait* getter = nullptr;
  const abc::Trait* setter = nullptr;
  // The two halves of an accessor keep separate declarers because a derived type can redeclare one
  // half and inherit the other.
  std::string declarer, getterDeclarer, setterDeclarer;
};

// Tests the kind alone and leaves the URI open, so members in URI namespaces are kept. A name
// without a namespace is refused, which lets declaredMembers read ns->uri afterwards.
bool publicKind(const abc::Multiname& m) {
  return m.ns && (m.ns->kind == abc::NsKind::Package || m.ns->kind == abc::NsKind::Namespace);
}

// The expected member lines of a chain of trait lists (root first, each
// with the display name of its declaring type).
std::set<std::string> declaredMembers(const DeclaredBlock& block,
                                      const std::vector<std::pair<const std::vector<abc::Trait>*, std::string>>& chain) {
  std::map<std::string, DeclaredMember> members;
  // Root first matters here: a later list overwrites what an earlier one declared under the same
  // key, so the most derived declaration is what remains.
  for (const auto& [traits, declarer] : chain) {
    for (const abc::Trait& t : *traits) {
      if (!publicKind(t.name)) continue;
      // The key is the name, a space and the URI, so a public "length" has the key "length " with
      // the space at its end. The fixture's key() builds the same text.
      DeclaredMember& m = members[*t.name.name + " " + t.name.ns->uri];
      if (t.kind == abc::TraitKind::Getter || t.kind == abc::TraitKind::Setter) {
        // Drops an inherited slot or method of that name but leaves the other accessor half alone.
        // A base with both halves and a derived type that redeclares the getter still give
        // "readwrite", now with the derived type as the getter's declarer.
        m.trait = nullptr;
        (t.kind == abc::TraitKind::Getter ? m.getter : m.setter) = &t;
        (t.kind == abc::TraitKind::Getter ? m.getterDeclarer : m.setterDeclarer) = declarer;
      } else {
        // Replaces the whole entry, so accessor halves inherited under this key disappear too.
        m = {&t, nullptr, nullptr, declarer, "", ""};
      }
    }
  }
  std::set<std::string> lines;
  for (const auto& [key, m] : members) {
    std::string line;
    if (m.trait != nullptr && (m.trait->kind == abc::TraitKind::Slot || m.trait->kind == abc::TraitKind::Const)) {
      // Variable lines carry no declaring type, unlike method and accessor lines. describedMembers
      // leaves it out in the same way.
      line = "variable " + key + (m.trait->kind == abc::TraitKind::Const ? " readonly " : " readwrite ") +
             DeclaredBlock::typeName(m.trait->type) + " " + block.metadata(m.trait->metadata);
    } else if (m.trait != nullptr && m.trait->kind == abc::TraitKind::Method) {
      line = "method " + key + " " + m.declarer + " " + block.returnType(m.trait->index) + " " +
             block.params(m.trait->index) + " " + block.metadata(m.trait->metadata);
    } else if (m.getter != nullptr || m.setter != nullptr) {
      const std::string access = m.getter && m.setter ? "readwrite" : m.getter ? "readonly" : "writeonly";
      std::string type;
      if (m.getter != nullptr) {
        // The getter's return type decides when there is a getter. A lone setter gives the type of
        // its first parameter, or "*" when it declares no parameters.
        type = block.returnType(m.getter->index);
      } else {
        const auto& params = block.file().methods[m.setter->index].paramTypes;
        type = params.empty() ? "*" : DeclaredBlock::typeName(params[0]);
      }
      // The getter's declarer wins when both halves exist, and the getter's metadata comes before
      // the setter's. A description that lists them the other way round would not match.
      line = "accessor " + key + " " + (m.getter ? m.getterDeclarer : m.setterDeclarer) + " " + access + " " + type +
             " " + (m.getter ? block.metadata(m.getter->metadata) : "") +
             (m.setter ? block.metadata(m.setter->metadata) : "");
    } else {
      continue;  // a class, function or other trait: not a member of a type
    }
    lines.insert(line);
  }
  return lines;
}

// Turns the objects that describeTypeJSON returns into the same text that DeclaredBlock and
// declaredMembers produce from the block, so that both sides compare as plain strings. A change of
// format on one side needs the same change on the other.
class TypeDescriptionAgreement : public ::testing::Test, public vm_test::ToplevelFixture {
 protected:
  Atom get(Atom o, const char* k) { return toplevel->getPublicProperty(o, core->internStringLatin1(k)); }
  std::string str(Atom a) {
    // A missing value becomes the visible text "null", so it shows up in a failed comparison
    // instead of looking like an empty string.
    if (a == atom::kNullObject) return "null";
    return vm_test::text(core->atomToString(a));
  }
  std::vector<Atom> elements(Atom array) {
    std::vector<Atom> out;
    // A null list counts as an empty one, so a description may leave out a list that has no
    // entries. Anything else must be an ArrayObject, because the cast below does not check it.
    if (array == atom::kNullObject) return out;
    auto* a = atom::pointer<ArrayObject>(array);
    for (std::uint32_t i = 0; i < a->getLength(); ++i) out.push_back(a->getUintProperty(i));
    return out;
  }
  std::vector<std::string> strings(Atom array) {
    std::vector<std::string> out;
    for (Atom a : elements(array)) out.push_back(str(a));
    return out;
  }
  std::string metadata(Atom list) {
    std::string out;
    for (Atom m : elements(list)) {
      out += "[" + str(get(m, "name"));
      for (Atom item : elements(get(m, "value"))) out += " " + str(get(item, "key")) + "=" + str(get(item, "value"));
      out += "]";
    }
    return out;
  }
  std::string params(Atom list) {
    std::string out = "(";
    bool first = true;
    for (Atom p : elements(list)) {
      // The mark depends on the atom being exactly true; a missing or null "optional" counts as a
      // required parameter.
      out += (first ? "" : ",") + str(get(p, "type")) + (get(p, "optional") == atom::kTrue ? "?" : "");
      first = false;
    }
    return out + ")";
  }
  std::string key(Atom member) {
    // The empty URI is reported as null, and str() would turn that into "null". Mapping it to an
    // empty text gives the "name " form of the declared keys.
    const Atom uri = get(member, "uri");
    return str(get(member, "name")) + " " + (uri == atom::kNullObject ? "" : str(uri));
  }
  // The member lines of a description (as declaredMembers writes them).
  std::set<std::string> describedMembers(Atom traits) {
    // A set, so the order in which the description lists its members does not matter to the
    // comparison.
    std::set<std::string> lines;
    for (Atom v : elements(get(traits, "variables"))) {
      lines.insert("variable " + key(v) + " " + str(get(v, "access")) + " " + str(get(v, "type")) + " " +
                   metadata(get(v, "metadata")));
    }
    for (Atom m : elements(get(traits, "methods"))) {
      lines.insert("method " + key(m) + " " + str(get(m, "declaredBy")) + " " + str(get(m, "returnType")) + " " +
                   params(get(m, "parameters")) + " " + metadata(get(m, "metadata")));
    }
    for (Atom a : elements(get(traits, "accessors"))) {
      lines.insert("accessor " + key(a) + " " + str(get(a, "declaredBy")) + " " + str(get(a, "access")) + " " +
                   str(get(a, "type")) + " " + metadata(get(a, "metadata")));
    }
    return lines;
  }

  DeclaredBlock block;
};

// Finds each class in the block by its local name and uses that index to fetch the loaded class
// from the pool. The table must hold that very object, with the expected builtin type and names.
TEST_F(TypeDescriptionAgreement, BuiltinTypeTableHoldsTheDeclaredTypes) {
  const BuiltinTypeTable& table = core->builtinTypes();
  PoolObject* pool = builtinPool();
  // A null classType is an expectation too: the table must then hold no class type for that
  // builtin.
  const struct {
    BuiltinType type;
    const char* declared;   // the class's local name in the block
    const char* classType;  // the kept class type's name, or null
  } kTypes[] = {
      {BuiltinType::Array, "Array", nullptr},         {BuiltinType::Boolean, "Boolean", "Boolean$"},
      {BuiltinType::Class, "Class", nullptr},         {BuiltinType::Date, "Date", nullptr},
      {BuiltinType::Error, "Error", nullptr},         {BuiltinType::Function, "Function", nullptr},
      {BuiltinType::Int, "int", "int$"},              {BuiltinType::Math, "Math", "Math$"},
      {BuiltinType::MethodClosure, "MethodClosure", nullptr},
      {BuiltinType::Namespace, "Namespace", nullptr}, {BuiltinType::Number, "Number", "Number$"},
      {BuiltinType::Object, "Object", nullptr},       {BuiltinType::QName, "QName", nullptr},
      {BuiltinType::RegExp, "RegExp", nullptr},       {BuiltinType::String, "String", "String$"},
      {BuiltinType::Uint, "uint", "uint$"},           {BuiltinType::Vector, "Vector", "Vector$"},
      {BuiltinType::VectorDouble, "Vector$double", nullptr},
      {BuiltinType::VectorInt, "Vector$int", nullptr},
      {BuiltinType::VectorObject, "Vector$object", nullptr},
      {BuiltinType::VectorUint, "Vector$uint", nullptr},
      {BuiltinType::XMLList, "XMLList", nullptr},     {BuiltinType::XML, "XML", nullptr},
  };
  const abc::AbcFile& file = block.file();
  for (const auto& k : kTypes) {
    SCOPED_TRACE(k.declared);
    // Compares local names such as "Vector$int". The index by display name would not find those,
    // since it holds the renamed forms.
    std::uint32_t i = 0;
    while (i < file.instances.size() && file.instances[i].name.name != k.declared) ++i;
    ASSERT_LT(i, file.instances.size());
    Traits* t = table.instanceType(k.type);
    ASSERT_NE(t, nullptr);
    // Instance i of the block and class i of the pool belong together, so the type must be
    // identical, not just equal in name.
    EXPECT_EQ(t, pool->classes.get(i)->itraits());
    EXPECT_EQ(t->builtinType(), k.type);
    EXPECT_EQ(vm_test::text(t->displayName()), DeclaredBlock::typeName(file.instances[i].name));
    Traits* c = table.classType(k.type);
    if (k.classType == nullptr) {
      EXPECT_EQ(c, nullptr);
    } else {
      EXPECT_EQ(c, pool->classes.get(i));
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(vm_test::text(c->name()), k.classType);
    }
  }
  // Only the dynamic bits of XML and XMLList differ from the declarations.
  for (BuiltinType type : {BuiltinType::XML, BuiltinType::XMLList}) {
    // The way back from the table's type to its declaration goes through the display name, which
    // is the key classIndex expects.
    const abc::Instance& declared = block.instance(block.classIndex(vm_test::text(table.instanceType(type)->displayName())));
    EXPECT_EQ(declared.flags & abc::kClassSealed, 0) << "declared dynamic";
    EXPECT_FALSE(table.instanceType(type)->isDynamic());
  }
  // These two are checked against fixed expectations and not against a declaration of the block.
  for (BuiltinType type : {BuiltinType::Null, BuiltinType::Void}) {
    Traits* t = table.instanceType(type);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(vm_test::text(t->displayName()), type == BuiltinType::Null ? "null" : "void");
    EXPECT_TRUE(t->isFinal());
    EXPECT_EQ(t->posType(), TraitsPosType::NullOrVoid);
    EXPECT_EQ(t->builtinType(), type);
  }
  // Asserted and not merely expected, because the lines below dereference both.
  ASSERT_NE(table.objectScopeTypes(), nullptr);
  ASSERT_NE(table.classScopeTypes(), nullptr);
  EXPECT_EQ(table.objectScopeTypes()->traits(), table.instanceType(BuiltinType::Object));
  EXPECT_EQ(table.classScopeTypes()->traits(), table.instanceType(BuiltinType::Class));
}

// Builds the expected description of each class from the block alone, then asks for the instance
// side and the class side and compares them. The loop uses one index for instances, classes and
// the pool, so all three must keep the same order.
TEST_F(TypeDescriptionAgreement, EveryBuiltinClassIsDescribedAsDeclared) {
  PoolObject* pool = builtinPool();
  const abc::AbcFile& file = block.file();
  std::size_t members = 0;
  for (std::uint32_t i = 0; i < pool->classes.length(); ++i) {
    const abc::Instance& inst = file.instances[i];
    const std::string name = DeclaredBlock::typeName(inst.name);
    SCOPED_TRACE(name);
    ClassClosure* cc = builtinClass(i);
    ASSERT_NE(cc, nullptr);
    // The declared chain of the instances, root first.
    std::vector<std::pair<const std::vector<abc::Trait>*, std::string>> chain;
    std::vector<std::string> bases;
    std::set<std::string> interfaces;
    // Entry 0 is the class itself and just holds the place; the interface loop starts at 1, so the
    // class is not listed among its own interfaces.
    std::vector<std::uint32_t> work = {i};
    for (std::optional<abc::Multiname> at = inst.name; at;) {
      const std::uint32_t k = block.classIndex(DeclaredBlock::typeName(at));
      // Inserting at the front makes the chain root first, as declaredMembers needs, while bases
      // grows nearest first. For a class whose base is Error, the chain ends up as Object, Error,
      // class and the bases as Error, Object.
      chain.insert(chain.begin(), {&file.instances[k].traits, DeclaredBlock::typeName(at)});
      if (k != i) bases.push_back(DeclaredBlock::typeName(at));
      for (const abc::Multiname& m : file.instances[k].interfaces) work.push_back(block.classIndex(DeclaredBlock::typeName(m)));
      at = file.instances[k].super;
    }
    // Runs by index because the body appends to work, which would invalidate iterators. An
    // interface already in the set is not expanded again, so shared ancestors are followed once.
    for (std::size_t w = 1; w < work.size(); ++w) {
      const abc::Instance& iface = file.instances[work[w]];
      if (interfaces.insert(DeclaredBlock::typeName(iface.name)).second) {
        for (const abc::Multiname& m : iface.interfaces) work.push_back(block.classIndex(DeclaredBlock::typeName(m)));
      }
    }
    // The core makes these two types non-dynamic although they are declared dynamic, so the flag
    // check below has to except them.
    const bool xml = name == "XML" || name == "XMLList";

    // The instance side.
    const Atom o = DescribeType::describeTypeJSON(global(), cc->toAtom(), kEverything | flags::kUseItraits);
    ASSERT_NE(o, atom::kNullObject);
    EXPECT_EQ(str(get(o, "name")), name);
    EXPECT_EQ(get(o, "isDynamic"), atom::fromBoolean((inst.flags & abc::kClassSealed) == 0 && !xml));
    EXPECT_EQ(get(o, "isFinal"), atom::fromBoolean((inst.flags & abc::kClassFinal) != 0));
    EXPECT_EQ(get(o, "isStatic"), atom::kFalse);
    const Atom traits = get(o, "traits");
    EXPECT_EQ(strings(get(traits, "bases")), bases);
    std::vector<std::string> described = strings(get(traits, "interfaces"));
    // The expected names come from a set and are therefore sorted. The order of the described
    // interfaces is not part of this check.
    std::sort(described.begin(), described.end());
    EXPECT_EQ(described, std::vector<std::string>(interfaces.begin(), interfaces.end()));
    const std::string ctor = block.params(inst.iinit);
    // A null constructor stands for one without parameters, so it is compared as "()".
    EXPECT_EQ(get(traits, "constructor") == atom::kNullObject ? "()" : params(get(traits, "constructor")), ctor);
    EXPECT_EQ(metadata(get(traits, "metadata")), block.classMetadata(i));
    const std::set<std::string> declared = declaredMembers(block, chain);
    EXPECT_EQ(describedMembers(traits), declared);
    members += declared.size();

    // The class side: its own traits over those of Class and Object.
    const Atom c = DescribeType::describeTypeJSON(global(), cc->toAtom(), kEverything);
    EXPECT_EQ(str(get(c, "name")), name);
    EXPECT_EQ(get(c, "isDynamic"), atom::kTrue);
    EXPECT_EQ(get(c, "isFinal"), atom::kTrue);
    EXPECT_EQ(get(c, "isStatic"), atom::kTrue);
    const Atom ctraits = get(c, "traits");
    EXPECT_EQ(strings(get(ctraits, "bases")), (std::vector<std::string>{"Class", "Object"}));
    EXPECT_EQ(get(ctraits, "constructor"), atom::kNullObject);
    const std::uint32_t classIndex = block.classIndex("Class"), objectIndex = block.classIndex("Object");
    // Class i's static traits come last and so replace members of Class or Object with the same
    // key. The root first order is the same as on the instance side.
    const std::set<std::string> declaredStatics =
        declaredMembers(block, {{&file.instances[objectIndex].traits, "Object"},
                                {&file.instances[classIndex].traits, "Class"},
                                {&file.classes[i].traits, name}});
    EXPECT_EQ(describedMembers(ctraits), declaredStatics);
    members += declaredStatics.size();
  }
  // Two empty sets would compare equal, so this lower bound keeps the test from passing when both
  // sides lose their members.
  EXPECT_GT(members, 600u);
}

}  // namespace
