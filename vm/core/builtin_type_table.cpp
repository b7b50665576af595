// vm/core/builtin_type_table.cpp: taking the builtin types from the builtin
// block (see builtin_type_table.h).
#include "vm/core/builtin_type_table.h"

#include "vm/core/dud_core.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"

namespace zemplar {

namespace {

// Fills the core's table of builtin types by looking names up in a freshly read pool. The constant
// tables pair a BuiltinType with a name: one drives the lookup of instance types, one the lookup
// of class types, and one the later renaming of the typed vectors. takeInstanceTypes runs first
// and also adjusts flags and builds the scope type chains; takeClassTypes follows once the pool
// has its classes. The class name table and m_classTypes share one index, which is how classType
// gets from an instance type to its class type.
struct BuiltinTypeNameEntry {
  BuiltinType type;
  const char* name;
};

// The instance types the builtin block defines, by their ABC names.
constexpr BuiltinTypeNameEntry kBuiltinInstanceTypeNames[] = {
    {BuiltinType::Array, "Array"},
    {BuiltinType::Boolean, "Boolean"},
    {BuiltinType::Class, "Class"},
    {BuiltinType::Date, "Date"},
    {BuiltinType::Error, "Error"},
    {BuiltinType::Function, "Function"},
    {BuiltinType::Int, "int"},
    {BuiltinType::Math, "Math"},
    {BuiltinType::MethodClosure, "MethodClosure"},
    {BuiltinType::Namespace, "Namespace"},
    {BuiltinType::Number, "Number"},
    {BuiltinType::QName, "QName"},
    {BuiltinType::RegExp, "RegExp"},
    {BuiltinType::String, "String"},
    {BuiltinType::Uint, "uint"},
    {BuiltinType::Vector, "Vector"},
    {BuiltinType::VectorDouble, "Vector$double"},
    {BuiltinType::VectorInt, "Vector$int"},
    {BuiltinType::VectorObject, "Vector$object"},
    {BuiltinType::VectorUint, "Vector$uint"},
    {BuiltinType::XMLList, "XMLList"},
    {BuiltinType::XML, "XML"},
};

// The kept class types, in table order, by the type of their instances.
constexpr BuiltinTypeNameEntry kBuiltinClassTypeNames[BuiltinTypeTable::kClassTypeCount] = {
    {BuiltinType::Math, "Math$"},     {BuiltinType::Int, "int$"},       {BuiltinType::Uint, "uint$"},
    {BuiltinType::Number, "Number$"}, {BuiltinType::String, "String$"}, {BuiltinType::Boolean, "Boolean$"},
    {BuiltinType::Vector, "Vector$"},
};

// What the typed vector types are called once taken.
constexpr BuiltinTypeNameEntry kTypedVectorNames[] = {
    {BuiltinType::VectorDouble, "Vector.<Number>"},
    {BuiltinType::VectorInt, "Vector.<int>"},
    {BuiltinType::VectorUint, "Vector.<uint>"},
    {BuiltinType::VectorObject, "Vector.<*>"},
};

}  // namespace

// Assigning a default-constructed table resets every pointer through the member initialisers, so a
// field added with an initialiser is covered as well.
void BuiltinTypeTable::clear() { *this = BuiltinTypeTable(); }

// Works through the instance types in a fixed order: entries are set first, and the later loops
// then read them back through instanceType. A type the pool lacks is skipped at each stage by the
// null tests.
void BuiltinTypeTable::takeInstanceTypes(PoolObject* pool) {
  DudCore* core = pool->core();
  Namespace* publicNs = core->publicNamespace();
  for (BuiltinType type : {BuiltinType::Null, BuiltinType::Void}) {
    // Null and void are made at most once: an entry that is already set is kept. The named types
    // further down are different, as a successful lookup overwrites the entry.
    if (instanceType(type) != nullptr) continue;
    Traits* t = Traits::createTraits(core, pool, nullptr, 0, 0, 0, TraitsPosType::NullOrVoid);
    t->setName(publicNs, core->internStringLatin1(type == BuiltinType::Void ? "void" : "null"));
    t->setFlag(Traits::kFinal, true);
    t->setBuiltinType(type);
    t->resolveSignatures(nullptr);
    setInstanceType(type, t);
  }
  for (const BuiltinTypeNameEntry& n : kBuiltinInstanceTypeNames) {
    Traits* t = pool->getBuiltinTraits(core->internStringLatin1(n.name));
    if (t == nullptr) continue;
    t->setBuiltinType(n.type);
    setInstanceType(n.type, t);
  }
  // XML objects keep their properties in their nodes, not in a dynamic table.
  for (BuiltinType type : {BuiltinType::XML, BuiltinType::XMLList}) {
    if (Traits* t = instanceType(type)) t->setFlag(Traits::kDynamic, false);
  }
  for (BuiltinType type : {BuiltinType::Error, BuiltinType::MethodClosure, BuiltinType::Vector,
                           BuiltinType::VectorDouble, BuiltinType::VectorInt, BuiltinType::VectorObject,
                           BuiltinType::VectorUint}) {
    if (Traits* t = instanceType(type)) t->setFlag(Traits::kBuiltinPool, false);
  }
  // Runs after the lookup, which uses the ABC names. The type found as "Vector$double", for
  // example, reports "Vector.<Number>" from here on, in the same namespace, so later comparisons
  // with name() must use the new form.
  for (const BuiltinTypeNameEntry& n : kTypedVectorNames) {
    if (Traits* t = instanceType(n.type)) t->setName(t->ns(), core->internStringLatin1(n.name));
  }
  Vxgc::GC* gc = core->getGC();
  // Object is not among the names looked up above, so its entry has to come from another
  // setInstanceType call made before this point; otherwise m_objectScopeTypes is left as it was.
  if (Traits* object = instanceType(BuiltinType::Object))
    m_objectScopeTypes = ScopeTypeChain::make(gc, object, nullptr, nullptr, nullptr);
  if (Traits* cls = instanceType(BuiltinType::Class))
    m_classScopeTypes = ScopeTypeChain::make(gc, cls, nullptr, nullptr, nullptr);
}

void BuiltinTypeTable::takeClassTypes(PoolObject* pool) {
  DudCore* core = pool->core();
  for (std::uint32_t k = 0; k < kClassTypeCount; ++k) {
    String* name = core->internStringLatin1(kBuiltinClassTypeNames[k].name);
    // Cleared before the search, so a name the pool does not have leaves null rather than the
    // result of an earlier call.
    m_classTypes[k] = nullptr;
    for (std::uint32_t i = 0; i < pool->classes.length(); ++i) {
      Traits* c = pool->classes.get(i);
      // Compares pointers, not characters. This works because the wanted name is interned, and it
      // requires the traits' name to be the interned string too. The first match in pool order
      // wins.
      if (c != nullptr && c->name() == name) {
        m_classTypes[k] = c;
        break;
      }
    }
  }
}

// The position in the name table selects the entry: BuiltinType::Int sits at index 1 ("int$"), so
// m_classTypes[1] is returned. A type outside the table, such as Array, falls through to null.
Traits* BuiltinTypeTable::classType(BuiltinType instanceType) const {
  for (std::uint32_t k = 0; k < kClassTypeCount; ++k) {
    if (kBuiltinClassTypeNames[k].type == instanceType) return m_classTypes[k];
  }
  return nullptr;
}

}  // namespace zemplar
