// tools/decl/model_build.cpp: builds the block model from parse trees and the
// registry: classes, names, types, markers, members, scripts and numbering. The
// checks that compare declarations with each other live in checks.cpp, the slot
// layout in layout.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "tools/decl/checks.h"
#include "tools/decl/layout.h"
#include "tools/decl/pending_list.h"
#include "tools/decl/model.h"
#include "tools/decl/names.h"
#include "tools/decl/parser.h"
#include "vm/core/NativeTables.h"

namespace decl {

namespace {

using abc::Ns;
using abc::NsKind;

// With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole string is the base.
// Only the last extension goes: "lib/Main.asd" gives "Main" and "a.b.asd" gives "a.b".
std::string stemOf(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  auto dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// "a.b" + "C" -> "a.b:C": the URI of a class's private and protected namespaces.
std::string colonName(const std::string& pkg, const std::string& name) { return pkg.empty() ? name : pkg + ":" + name; }

// Compares whole URIs, so a package nested under a versioned one does not count unless the table
// lists it too.
bool isVersionedUri(const std::string& uri) {
  for (const char* u : zemplar::kVersionedUris)
    if (uri == u) return true;
  return false;
}

// The digested tags of one declaration. markers() accepts them wherever they stand; the callers
// then report those that do not fit a class, variable, method or file. Empty strings and a zero
// slot mean that the tag was absent.
struct Markers {
  bool native = false;
  std::string cls, instance, fn;
  bool pending = false;
  Recipe recipe = Recipe::None;
  std::string recipeArg;
  int slot = 0;
  // Sorted and without duplicates once markers() returns, so its size is the number of distinct
  // versions.
  std::vector<std::uint32_t> api;
  bool needsDxns = false;
  bool needsArguments = false;
  std::string initMode;  // cinit(...) or init(...): "compiled" or "pending"
  std::vector<MetaTag> passThrough;
};

// Builds one block in stages that share the lookup maps below. The maps and the model hold raw
// pointers into the parse trees and the stores, so the trees must not move once createClasses()
// has run. An object serves for a single run(), which gives the block away.
class Builder {
 public:
  explicit Builder(const BlockOptions& o) : b_(std::make_unique<Block>()) { b_->options = o; }

  // The order of stages matters: types resolve only after all classes exist, members read the API
  // versions and initialiser modes found by resolveHierarchy(), script order needs the class lists
  // filled by buildMembers(), and method numbers follow script order. The checks in between keep a
  // stage from working on a model with holes, such as a null entry in the class list.
  std::unique_ptr<Block> run() {
    loadFiles();
    // Entered before the files are read, so AS3 can be used without a declaration, and a file that
    // declares it with another URI gets the redeclaration error.
    b_->namespaces["AS3"] = zemplar::kAs3NamespaceUri;
    collectNamespaces();
    diag_.check();
    createClasses();
    diag_.check();
    matchRegistry();
    diag_.check();
    resolveHierarchy();
    diag_.check();
    buildMembers();
    diag_.check();
    orderScripts();
    numberMethods();
    collectPool();
    diag_.check();
    checkBlock(*b_, diag_);
    diag_.check();
    layOutBlock(*b_, diag_);
    diag_.check();
    assignCppNames(*b_, diag_);
    diag_.check();
    if (!b_->options.pendingListPath.empty()) {
      applyPendingList(*b_, b_->options.pendingListPath, diag_);
      diag_.check();
    }
    // A member is not moved implicitly on return, so the move must be spelled out.
    return std::move(b_);
  }

 private:
  // ---- files ----
  void loadFiles() {
    // Block files go first, so when a block file and an import declare the same class, the block's
    // own declaration is kept and the error points at the imported one.
    for (const std::string& f : b_->options.files) tryParse(f, false);
    for (const std::string& f : b_->options.imports) tryParse(f, true);
    diag_.check();
    if (!b_->options.registryPath.empty()) b_->registry = readRegistry(b_->options.registryPath);
    // With a pinned list the expected count is handed to checkPinned(); without one the count is
    // compared here, and 0 turns that comparison off.
    if (!b_->options.pinnedPath.empty()) {
      PinnedList pinned = readPinned(b_->options.pinnedPath);
      checkPinned(b_->registry, pinned, b_->options.expectedClassCount, diag_);
    } else if (b_->options.expectedClassCount != 0 &&
               b_->registry.entries.size() != b_->options.expectedClassCount) {
      diag_.error(Loc{b_->registry.path, 0}, "the registry lists " + std::to_string(b_->registry.entries.size()) +
                                                 " classes; the block must have exactly " +
                                                 std::to_string(b_->options.expectedClassCount));
    }
    diag_.check();
  }

  // A file that fails to parse is reported and left out, so one run can list the errors of several
  // files. Both vectors grow only after a successful parse, which keeps importedAst_ in step with
  // the parse trees.
  void tryParse(const std::string& path, bool imported) {
    try {
      b_->asts.push_back(parseFileAt(path));
      importedAst_.push_back(imported);
      if (imported) importedFiles_.insert(b_->asts.back().path);
    } catch (const DeclError& e) {
      diag_.error(e.loc(), e.message());
    }
  }

  void collectNamespaces() {
    auto add = [&](const NamespaceAst& n) {
      if (!n.uri) return;  // a reference to a namespace declared elsewhere
      // emplace keeps the first URI. Repeating a declaration with the same URI is accepted, so
      // several files may declare one namespace.
      auto [it, fresh] = b_->namespaces.emplace(n.name, *n.uri);
      if (!fresh && it->second != *n.uri)
        diag_.error(n.loc, "namespace " + n.name + " redeclared with URI \"" + *n.uri + "\" (it is \"" + it->second +
                               "\")");
    };
    for (const FileAst& f : b_->asts)
      for (const PackageAst& p : f.packages) {
        for (const NamespaceAst& n : p.namespaces) add(n);
        for (const ClassAst& c : p.classes)
          for (const NamespaceAst& n : c.namespaces) add(n);
      }
  }

  // ---- classes ----
  void createClasses() {
    // From here on the class and script records keep pointers into the parse trees, so nothing may
    // be added to the list of trees any more. Imported files get classes but no script, because
    // they only serve to resolve names.
    for (std::size_t fi = 0; fi < b_->asts.size(); ++fi) {
      const FileAst& f = b_->asts[fi];
      bool imported = importedAst_[fi];
      ScriptDef* script = nullptr;
      if (!imported) {
        auto s = std::make_unique<ScriptDef>();
        s->path = f.path;
        s->stem = stemOf(f.path);
        s->isMain = !b_->options.mainScript.empty() && sameFile(f.path, b_->options.mainScript);
        script = s.get();
        scriptAst_[script] = &f;
        // Moving the unique_ptr does not move the script itself, so the raw pointer used for the
        // classes below stays valid.
        b_->scriptStore.push_back(std::move(s));
      }
      for (const PackageAst& p : f.packages)
        for (const ClassAst& ca : p.classes) {
          auto c = std::make_unique<ClassDef>();
          c->name = ca.name;
          c->package = p.name;
          c->qname = p.name.empty() ? ca.name : p.name + "." + ca.name;
          c->isInterface = ca.isInterface;
          c->isFinal = ca.attrs.isFinal;
          c->isDynamic = ca.attrs.isDynamic;
          c->external = imported;
          c->script = script;
          c->ast = &ca;
          c->loc = ca.loc;
          // The namespace of the class name itself, in its package; the namespaces of its members
          // come from memberNs().
          c->ns = Ns{ca.attrs.isPublic ? NsKind::Package : NsKind::PackageInternal, p.name};
          classPackage_[c.get()] = &p;
          // On a duplicate the first class stays in the map and the new one is dropped without
          // reaching the store. The error makes the check after this stage end the build, so the
          // entry just made for it in classPackage_ is not used.
          auto [it, fresh] = byQname_.emplace(c->qname, c.get());
          if (!fresh) {
            diag_.error(ca.loc, "class " + c->qname + " is declared twice (also at " + it->second->loc.str() + ")");
            continue;
          }
          // Classes of the same local name in different packages collect here; findClass() uses
          // the list when a name is not found through packages and imports.
          byLocal_[c->name].push_back(c.get());
          b_->classStore.push_back(std::move(c));
        }
    }
    if (!b_->options.mainScript.empty()) {
      bool found = false;
      for (auto& s : b_->scriptStore) found = found || s->isMain;
      if (!found) diag_.error(Loc{b_->options.mainScript, 0}, "the main script is not one of the block's files");
    }
  }

  // Lets the main script be given with a shorter or longer path than the file list uses:
  // "app/Main.asd" matches "src/app/Main.asd". The slash put before the suffix keeps
  // "myapp/Main.asd" from matching "app/Main.asd".
  static bool sameFile(const std::string& a, const std::string& b) {
    auto tail = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
    return a == b || (tail(a) == tail(b) && (a.ends_with("/" + b) || b.ends_with("/" + a) || a == b));
  }

  // Joins declarations and registry in both directions: a declared class needs an entry that is
  // not reserved, and such an entry needs a declared class. Reserved entries get placeholders, so
  // after a run without errors the class list has no null entries.
  void matchRegistry() {
    const Registry& reg = b_->registry;
    std::map<std::string, const RegEntry*> byName;
    for (const RegEntry& e : reg.entries)
      if (e.name != kSpareName) byName[e.name] = &e;
    // The list is indexed by class id and sized by the number of entries, so ids must lie below
    // that number.
    b_->classes.assign(reg.entries.size(), nullptr);
    for (auto& c : b_->classStore) {
      if (c->external) continue;
      auto it = byName.find(c->qname);
      if (it == byName.end()) {
        diag_.error(c->loc, "class " + c->qname + " is not registered in " + (reg.path.empty() ? "the registry" : reg.path));
        continue;
      }
      if (it->second->status == RegStatus::Reserved) {
        diag_.error(c->loc, "class " + c->qname + " is registered as reserved (" + it->second->loc.str() +
                                "); now that it is declared, change its line to assigned, or to pinned for an id "
                                "native code fixes");
        continue;
      }
      c->id = it->second->id;
      b_->classes[c->id] = c.get();
    }
    // Placeholders are made in this second loop because makePlaceholder() appends to classStore,
    // which would invalidate the iterators of the loop above.
    for (const RegEntry& e : reg.entries) {
      if (e.status == RegStatus::Reserved) {
        b_->classes[e.id] = makePlaceholder(e.id);
      } else if (!b_->classes[e.id]) {
        diag_.error(e.loc, "class " + e.name + " is registered but no .asd file of the block declares it");
      }
    }
  }

  // Id 7 becomes the class zemplar.reserved.R7 with a script whose stem is reserved_R7. The class
  // is not entered in the lookup maps, so no declaration can name it as a type or base.
  ClassDef* makePlaceholder(std::uint32_t id) {
    auto c = std::make_unique<ClassDef>();
    c->name = "R" + std::to_string(id);
    c->package = "zemplar.reserved";
    c->qname = c->package + "." + c->name;
    c->ns = Ns{NsKind::Package, c->package};
    // Later stages test this flag because a placeholder has no parse tree: ast stays null and
    // classPackage_ has no entry for it.
    c->placeholder = true;
    c->isFinal = true;
    c->id = id;
    c->loc = Loc{b_->registry.path, static_cast<int>(id + 1)};
    // Each placeholder has a script of its own, as a declared class has its
    // file, so that the class exists (its name resolves, the class object can
    // be made) while its constructor refuses every instance.
    auto s = std::make_unique<ScriptDef>();
    s->path = b_->registry.path;
    s->stem = "reserved_" + c->name;
    s->placeholder = true;
    c->script = s.get();
    b_->scriptStore.push_back(std::move(s));
    ClassDef* raw = c.get();
    b_->classStore.push_back(std::move(c));
    return raw;
  }

  // ---- names and types ----
  // Resolves a class name as seen from a package: the package itself, its
  // imports, the top level, then any unique class of that local name.
  const ClassDef* findClass(const std::string& name, const PackageAst* pkg, const Loc& loc) {
    // A dotted name is taken as fully qualified and must match exactly; neither imports nor the
    // local-name fallback are tried.
    if (name.find('.') != std::string::npos) {
      auto it = byQname_.find(name);
      if (it != byQname_.end()) return it->second;
      diag_.error(loc, "type " + name + " does not resolve");
      return nullptr;
    }
    std::vector<std::string> candidates;
    if (pkg) {
      // The candidates are tried in the order they are added, so a class of the package itself
      // hides an imported one, and both hide a top-level class.
      candidates.push_back(pkg->name.empty() ? name : pkg->name + "." + name);
      for (const std::string& imp : pkg->imports) {
        // Dropping only the star keeps the dot: import "a.b.*" and name "C" give "a.b.C". An
        // import of a single class becomes a candidate only if its last part is the name sought.
        if (imp.ends_with(".*")) candidates.push_back(imp.substr(0, imp.size() - 1) + name);
        else if (localName(imp) == name) candidates.push_back(imp);
      }
    }
    candidates.push_back(name);
    for (const std::string& q : candidates) {
      auto it = byQname_.find(q);
      if (it != byQname_.end()) return it->second;
    }
    // The last resort accepts a class that was not imported, as long as one class alone has that
    // local name; with two or more the error lists them.
    auto it = byLocal_.find(name);
    if (it != byLocal_.end() && it->second.size() == 1) return it->second.front();
    if (it != byLocal_.end()) {
      std::string all;
      for (const ClassDef* c : it->second) all += (all.empty() ? "" : ", ") + c->qname;
      diag_.error(loc, "type " + name + " is ambiguous (" + all + "); import one or qualify the name");
      return nullptr;
    }
    diag_.error(loc, "type " + name + " does not resolve");
    return nullptr;
  }

  // Reports nothing when the class is missing; the caller decides whether null is an error.
  const ClassDef* findTopLevel(const char* name) {
    auto it = byQname_.find(name);
    return it == byQname_.end() ? nullptr : it->second;
  }

  // allowVoid: return types. Returns Any after reporting an unresolved name.
  TypeRef resolveType(const std::optional<TypeExpr>& e, const PackageAst* pkg, bool allowVoid) {
    // Starts as Any, which is also the result for a missing type, for "*" and after an error, so
    // callers can go on without a null check.
    TypeRef t;
    if (!e || e->name == "*") return t;
    if (e->name == "void") {
      if (!allowVoid) diag_.error(e->loc, "void may only be a return type");
      t.kind = allowVoid ? TypeRef::Kind::Void : TypeRef::Kind::Any;
      return t;
    }
    const ClassDef* c = findClass(e->name, pkg, e->loc);
    if (!c) return t;
    if (!e->param) {
      t.kind = TypeRef::Kind::Class;
      t.cls = c;
      return t;
    }
    if (c->name != "Vector") {
      diag_.error(e->loc, "only Vector takes a type parameter");
      return t;
    }
    // The element is resolved first, so vectors nest: for Vector.<Vector.<int>> the inner type
    // becomes the class Vector$int, and the outer one is a vector with that class as its element.
    TypeRef elem = resolveType(*e->param, pkg, false);
    // Elements with a class of their own: Vector.<int> becomes the plain class type Vector$int,
    // and Vector.<*> becomes Vector$object. For Vector.<String> special stays null, and the type
    // keeps the kind Vector with String as element and Vector$object standing in as its class.
    const char* special = nullptr;
    if (elem.kind == TypeRef::Kind::Any) special = "Vector$object";
    else if (elem.kind == TypeRef::Kind::Class && elem.cls->package.empty()) {
      if (elem.cls->name == "int") special = "Vector$int";
      else if (elem.cls->name == "uint") special = "Vector$uint";
      else if (elem.cls->name == "Number") special = "Vector$double";
    }
    // The special class must sit in the same package as Vector; a class of the same local name in
    // another package is passed over.
    const ClassDef* specialCls = nullptr;
    for (const ClassDef* cand : byLocal_[special ? special : "Vector$object"])
      if (cand->package == c->package) specialCls = cand;
    if (special && specialCls) {
      t.kind = TypeRef::Kind::Class;
      t.cls = specialCls;
      return t;
    }
    t.kind = TypeRef::Kind::Vector;
    // If the block and its imports do not declare the special class, Vector itself stands in, so
    // cls is not null for this kind.
    t.cls = specialCls ? specialCls : c;
    t.generic = c;
    t.elem = std::make_shared<TypeRef>(elem);
    return t;
  }

  // ---- markers ----
  Markers markers(const std::vector<MetaTag>& tags, const Attrs& attrs) {
    Markers m;
    // The native attribute and the [native] tag mean the same here; the tag can add names for the
    // class, instance or function.
    m.native = attrs.isNative;
    for (const MetaTag& t : tags) {
      if (t.name == "native") {
        m.native = true;
        for (const MetaArg& a : t.args) {
          // An argument without a key is the function name, so [native(foo)] equals
          // [native(fn=foo)].
          if (!a.key) {
            m.fn = a.value;
          } else if (*a.key == "cls") {
            m.cls = a.value;
          } else if (*a.key == "instance") {
            m.instance = a.value;
          } else if (*a.key == "fn") {
            m.fn = a.value;
          } else {
            diag_.error(a.loc, "unknown native key '" + *a.key + "' (cls, instance, fn)");
          }
        }
      } else if (t.name == "pending") {
        m.pending = true;
      } else if (t.name == "arguments") {
        if (!t.args.empty()) diag_.error(t.loc, "[arguments] takes no arguments");
        m.needsArguments = true;
      } else if (t.name == "recipe") {
        recipeMarker(t, m);
      } else if (t.name == "slot") {
        // parseUint() writes the slot only on success. An id of 0 parses but is refused, because 0
        // stands for no declared slot.
        if (t.args.size() != 1 || t.args[0].key || !parseUint(t.args[0].value, m.slot) || m.slot <= 0)
          diag_.error(t.loc, "expected [slot(<positive id>)]");
      } else if (t.name == "API") {
        if (t.args.empty()) diag_.error(t.loc, "[API] needs at least one version");
        for (const MetaArg& a : t.args) {
          int v = 0;
          // The upper bound is exclusive: the versions accepted run from kFirstApiVersion to
          // kFirstApiVersion + kApiVersionCount - 1, the range the message prints.
          if (a.key || !parseUint(a.value, v) || v < static_cast<int>(zemplar::kFirstApiVersion) ||
              v >= static_cast<int>(zemplar::kFirstApiVersion + zemplar::kApiVersionCount)) {
            diag_.error(a.loc, "API version '" + a.value + "' is not one of " +
                                   std::to_string(zemplar::kFirstApiVersion) + " to " +
                                   std::to_string(zemplar::kFirstApiVersion + zemplar::kApiVersionCount - 1));
            continue;
          }
          // Several [API] tags on one declaration add up, so repeated versions are dropped here;
          // otherwise checkApi() would count one version twice for an application block.
          if (std::find(m.api.begin(), m.api.end(), static_cast<std::uint32_t>(v)) == m.api.end())
            m.api.push_back(static_cast<std::uint32_t>(v));
        }
        std::sort(m.api.begin(), m.api.end());
      } else if (t.name == "cinit" || t.name == "init") {
        if (t.args.size() != 1 || (t.args[0].value != "compiled" && t.args[0].value != "pending"))
          diag_.error(t.loc, "expected [" + t.name + "(compiled)] or [" + t.name + "(pending)]");
        else
          m.initMode = t.args[0].value;
      } else {
        // A tag that no branch above handles is metadata and is kept unchanged in source order.
        // NeedsDxns is both: it sets the flag and still goes to the ABC.
        if (t.name == "NeedsDxns") m.needsDxns = true;
        m.passThrough.push_back(t);
      }
    }
    return m;
  }

  // Nine digits at most keep the sum in range: 999999999 fits in a 32-bit int, while ten digits
  // could overflow it. Signs, spaces and the empty string are refused, and out is left alone on
  // failure.
  static bool parseUint(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  }

  void recipeMarker(const MetaTag& t, Markers& m) {
    static const char kRecipes[] =
        "ctor, ctor_store, ctor_pass=<count>, clone=<names>, call=<method names>, forward=<native>, get=<slot>, "
        "set=<slot> or empty";
    if (t.args.size() != 1) {
      diag_.error(t.loc, std::string("expected one recipe: ") + kRecipes);
      return;
    }
    const MetaArg& a = t.args[0];
    // A recipe without an argument arrives as a bare value and one with an argument as a key. Each
    // branch also checks the form, so both "ctor=x" and a bare "forward" end in the unknown-recipe
    // error.
    std::string key = a.key ? *a.key : a.value;
    if (key == "ctor" && !a.key) m.recipe = Recipe::Ctor;
    else if (key == "ctor_store" && !a.key) m.recipe = Recipe::CtorStore;
    else if (key == "ctor_pass" && a.key) m.recipe = Recipe::CtorPass;
    else if (key == "clone" && a.key) m.recipe = Recipe::CloneFrom;
    else if (key == "call" && a.key) m.recipe = Recipe::CallWithNames;
    else if (key == "empty" && !a.key) m.recipe = Recipe::Empty;
    else if (key == "forward" && a.key) m.recipe = Recipe::Forward;
    else if (key == "get" && a.key) m.recipe = Recipe::GetSlot;
    else if (key == "set" && a.key) m.recipe = Recipe::SetSlot;
    else {
      diag_.error(a.loc, "unknown recipe '" + key + "' (" + kRecipes + ")");
      return;
    }
    if (a.key) m.recipeArg = a.value;
  }

  // ---- namespaces of definitions ----
  struct NsChoice {
    // The namespace goes into the ABC; the prefix keeps the C++ names of members apart when they
    // share a local name but not a namespace.
    Ns ns;
    std::string prefix;
  };

  // The order of the tests decides. Interface members get the interface's own namespace whatever
  // their attributes say, and a named namespace comes before the access attributes. In class a.b.C
  // a private x gets the URI "a.b:C" and the prefix "p_"; a public x gets the empty public
  // namespace, not that of package a.b.
  NsChoice memberNs(const Attrs& a, const ClassDef& c, const Loc& loc, bool isStatic) {
    if (c.isInterface) return {Ns{NsKind::Namespace, colonName(c.package, c.name)}, ""};
    if (!a.nsName.empty()) return userNs(a.nsName, loc);
    if (a.isPublic) return {Ns{NsKind::Package, ""}, ""};
    if (a.isPrivate) return {Ns{NsKind::Private, colonName(c.package, c.name)}, "p_"};
    if (a.isProtected)
      return {Ns{isStatic ? NsKind::StaticProtected : NsKind::Protected, colonName(c.package, c.name)}, "pr_"};
    return {Ns{NsKind::PackageInternal, c.package}, "i_"};
  }

  // Unlike public class members, public definitions of a package carry the package's name. The
  // private URI is made from the file's stem: for Main.asd it is "Main.asd$private".
  NsChoice scriptNs(const Attrs& a, const PackageAst& p, const ScriptDef& s, const Loc& loc) {
    if (!a.nsName.empty()) return userNs(a.nsName, loc);
    if (a.isPublic) return {Ns{NsKind::Package, p.name}, ""};
    if (a.isPrivate) return {Ns{NsKind::Private, s.stem + ".asd$private"}, "p_"};
    return {Ns{NsKind::PackageInternal, p.name}, "i_"};
  }

  // After reporting an unknown name it returns a namespace with an empty URI, so the caller can go
  // on and find further errors. The prefix is the declared name, as in "AS3_".
  NsChoice userNs(const std::string& name, const Loc& loc) {
    auto it = b_->namespaces.find(name);
    if (it == b_->namespaces.end()) {
      diag_.error(loc, "namespace " + name + " is not declared");
      return {Ns{NsKind::Namespace, ""}, name + "_"};
    }
    return {Ns{NsKind::Namespace, it->second}, name + "_"};
  }

  // Runs on the final namespace of a definition, so callers must have chosen that first. A
  // definition without versions passes at once.
  void checkApi(const Markers& m, const Ns& ns, const Loc& loc) {
    if (m.api.empty()) return;
    if (ns.kind != NsKind::Package || !isVersionedUri(ns.uri))
      diag_.error(loc, "[API] on a name whose namespace is not versioned (only public names of the versioned packages are)");
    // The rule is the block's own: imported declarations keep the versions
    // their block gives them.
    if (b_->options.qnamesOnly && m.api.size() > 1 && importedFiles_.count(loc.file) == 0)
      diag_.error(loc, "an application block uses plain qualified names: one API version at most");
  }

  // ---- defaults ----
  // The ABC constant for a literal default of a declared type; reports an
  // illegal combination (the loader would refuse it with VerifyError 1102).
  abc::Value defaultValue(const Literal& l, const TypeRef& t) {
    using K = Literal::Kind;
    // The machine form decides which literals fit. Namespace and String are told apart by name
    // below, because their form alone does not identify them.
    Form f = formOf(t);
    auto illegal = [&]() {
      diag_.error(l.loc, "illegal default value for type " + t.str());
      return abc::Value::none();
    };
    bool isNs = t.kind == TypeRef::Kind::Class && t.cls->package.empty() && t.cls->name == "Namespace";
    bool isStr = t.kind == TypeRef::Kind::Class && t.cls->package.empty() && t.cls->name == "String";
    switch (l.kind) {
      // Gives no value, the same state as a declaration without a default, so the default of the
      // type applies.
      case K::Undefined: return abc::Value::none();
      case K::Null:
        // These four forms hold a bare machine value, which has no room for null.
        if (f == Form::Bool || f == Form::Int || f == Form::Uint || f == Form::Double) return illegal();
        return abc::Value::null();
      case K::True:
      case K::False:
        if (f != Form::Bool && f != Form::Atom) return illegal();
        return abc::Value::boolean(l.kind == K::True);
      case K::String:
        if (!isStr && f != Form::Atom) return illegal();
        return abc::Value::utf8(l.text);
      case K::Name: {
        // A name used as a default can only be a declared namespace. An unknown name is reported
        // as such before the type is looked at.
        auto it = b_->namespaces.find(l.text);
        if (it == b_->namespaces.end()) {
          diag_.error(l.loc, "'" + l.text + "' is neither a literal nor a declared namespace");
          return abc::Value::none();
        }
        if (!isNs && f != Form::Atom) return illegal();
        return abc::Value::ns_(Ns{NsKind::Namespace, it->second});
      }
      case K::NaN:
      case K::Infinity:
      case K::Number: {
        double d = l.kind == K::NaN        ? std::numeric_limits<double>::quiet_NaN()
                   : l.kind == K::Infinity ? std::numeric_limits<double>::infinity()
                                           : parseNumber(l.text, l.loc);
        if (l.negative) d = -d;
        // Negative zero does not count as integral because an integer would lose its sign: -0 is
        // refused for int and stays a double for an untyped slot. NaN and Infinity are not
        // integral either, so int and uint refuse them.
        bool integral = l.kind == K::Number && std::isfinite(d) && d == std::floor(d) && !(d == 0 && std::signbit(d));
        switch (f) {
          case Form::Double: return abc::Value::number(d);
          case Form::Int:
            // The range is tested before the cast because converting a double outside the target's
            // range is undefined in C++. The test on integral comes first and also stops NaN,
            // which would pass both comparisons.
            if (!integral || d < -2147483648.0 || d > 2147483647.0) return illegal();
            return abc::Value::integer(static_cast<std::int32_t>(d));
          case Form::Uint:
            if (!integral || d < 0 || d > 4294967295.0) return illegal();
            return abc::Value::uinteger(static_cast<std::uint32_t>(d));
          // An untyped value takes the int form when nothing is lost: 5 and 5.0 both become the
          // integer 5, while 3000000000 is above the int range and stays a double. It does not
          // become a uint.
          case Form::Atom:
            if (integral && d >= -2147483648.0 && d <= 2147483647.0)
              return abc::Value::integer(static_cast<std::int32_t>(d));
            return abc::Value::number(d);
          default: return illegal();
        }
      }
    }
    return abc::Value::none();
  }

  // The value of a number literal; an out-of-range literal is reported (and
  // reads as 0) rather than becoming an infinity by accident.
  double parseNumber(const std::string& text, const Loc& loc) {
    double v;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      // Thirteen hexadecimal digits are 52 bits, which a double with its 53-bit significand holds
      // exactly. Leading zeros count towards the limit.
      if (text.size() > 2 + 13) {
        diag_.error(loc, "hexadecimal literal " + text + " is too long");
        return 0;
      }
      v = static_cast<double>(std::strtoull(text.c_str() + 2, nullptr, 16));
    } else {
      v = std::strtod(text.c_str(), nullptr);  // subnormals read exactly; ERANGE for them is fine
    }
    // strtod returns infinity for a literal such as 1e999, which is caught here. The sign is not
    // part of the text; callers apply it afterwards.
    if (std::isinf(v)) {
      diag_.error(loc, "number literal " + text + " is out of range");
      return 0;
    }
    return v;
  }

  // ---- members ----
  void buildMembers() {
    // Imported classes are built too, so their members are known when declarations are compared,
    // but they have no id and their methods get no number. Classes come before scripts, which also
    // puts the pool entries of classes ahead of those of packages.
    for (auto& c : b_->classStore) {
      if (c->placeholder) {
        // resolveHierarchy() skips placeholders, so their base is set here.
        c->base = findTopLevel("Object");
        c->iinit = newMethod(MethodRole::Constructor, c.get(), nullptr, c->loc);
        c->iinit->impl = Impl::Generated;
        c->iinit->recipe = Recipe::Refuse;
        c->iinit->name = c->name;
        c->cinit = newMethod(MethodRole::ClassInit, c.get(), nullptr, c->loc);
        c->cinit->impl = Impl::Generated;
        c->cinit->recipe = Recipe::ClassInit;
        c->cinit->name = c->name + "$cinit";
        continue;
      }
      buildClassMembers(*c);
    }
    for (auto& s : b_->scriptStore) {
      if (s->placeholder) buildPlaceholderScript(*s);
      else buildScript(*s);
    }
  }

  // The script of a placeholder: a generated initialiser that creates the class.
  void buildPlaceholderScript(ScriptDef& s) {
    // A placeholder's script has no parse tree for buildScript() to read. Its path is the registry
    // file, which the placeholder scripts share, so the class is found by its script pointer.
    s.init = newMethod(MethodRole::ScriptInit, nullptr, &s, Loc{s.path, 1});
    s.init->name = "";
    s.init->impl = Impl::Generated;
    s.init->recipe = Recipe::ScriptInit;
    for (ClassDef* c : b_->classes) {
      if (!c || c->script != &s) continue;
      s.classes.push_back(c);
      s.slots.push_back(classSlot(*c));
    }
  }

  // The script's constant slot that holds the class object of c.
  static SlotDef classSlot(const ClassDef& c) {
    SlotDef slot;
    slot.name = c.name;
    slot.ns = c.ns;
    slot.isConst = true;
    slot.definesClass = &c;
    slot.api = c.api;
    slot.loc = c.loc;
    return slot;
  }

  // Works on classes in any order, because bases and interfaces are looked up among the classes
  // already created. A name that does not resolve is reported by findClass() and leaves the base
  // null or the interface out.
  void resolveHierarchy() {
    for (auto& c : b_->classStore) {
      if (c->placeholder) continue;
      const ClassAst& a = *c->ast;
      const PackageAst* pkg = classPackage_[c.get()];
      Markers m = markers(a.meta, a.attrs);
      c->meta = m.passThrough;
      c->api = m.api;
      checkApi(m, c->ns, c->loc);
      if (m.native || !m.cls.empty() || !m.instance.empty()) {
        c->native.isNative = true;
        // A native class Foo gets the type FooClass unless cls= names another. There is no such
        // default for the instance type: left empty, it means that instances use the native type
        // of the base.
        c->native.classType = m.cls.empty() ? c->name + "Class" : m.cls;
        c->native.instanceType = m.instance;
        if (!m.fn.empty()) diag_.error(c->loc, "fn= names a native function; a class takes cls= and instance=");
      }
      c->native.pending = m.pending;
      if (m.pending && !c->native.isNative) diag_.error(c->loc, "[pending] on a class marks its native half; the class is not [native]");
      if (m.recipe != Recipe::None || m.slot) diag_.error(c->loc, "recipes and slot ids belong on members");
      // Kept aside until buildClassMembers() creates the class initialiser, which does not exist
      // yet.
      classInitMode_[c.get()] = m.initMode;
      if (a.base) {
        const ClassDef* base = findClass(a.base->name, pkg, a.base->loc);
        // Interfaces and Object itself keep a null base, which ends a walk along the bases.
        c->base = base;
      } else if (!c->isInterface && c->qname != "Object") {
        c->base = findTopLevel("Object");
        // A missing Object is reported for the block's own classes only; an imported class is left
        // without a base.
        if (!c->base && !c->external) diag_.error(c->loc, "class " + c->qname + " needs a base: no class Object is known");
      }
      for (const TypeExpr& i : a.interfaces)
        if (const ClassDef* ic = findClass(i.name, pkg, i.loc)) c->interfaces.push_back(ic);
    }
  }

  MethodDef* newMethod(MethodRole role, ClassDef* cls, ScriptDef* script, const Loc& loc) {
    auto m = std::make_unique<MethodDef>();
    m->role = role;
    m->ownerClass = cls;
    // A script passed in wins over the one of the class. For a member of an imported class both
    // are absent and the owner stays null.
    m->ownerScript = script ? script : (cls ? cls->script : nullptr);
    m->loc = loc;
    m->returnType.kind = TypeRef::Kind::Void;
    // The store owns the method. Its vector may grow later, but the object stays where it is, so
    // the pointers kept in classes, scripts and closures remain valid.
    MethodDef* raw = m.get();
    b_->methodStore.push_back(std::move(m));
    return raw;
  }

  SlotDef makeSlot(const VarAst& v, const PackageAst* pkg, const NsChoice& ns, bool isStatic) {
    SlotDef s;
    Markers m = markers(v.meta, v.attrs);
    s.name = v.name;
    s.ns = ns.ns;
    s.nsPrefix = ns.prefix;
    s.isConst = v.isConst;
    s.isStatic = isStatic;
    // The type must come before the default, since defaultValue() checks the literal against it.
    s.type = resolveType(v.type, pkg, false);
    if (v.init) s.value = defaultValue(*v.init, s.type);
    s.api = m.api;
    s.meta = m.passThrough;
    // The id asked for by [slot(n)] is kept apart from slotId, which the layout fills in.
    s.declaredSlotId = m.slot;
    s.loc = v.loc;
    checkApi(m, s.ns, v.loc);
    if (m.native || m.pending || m.recipe != Recipe::None || !m.initMode.empty())
      diag_.error(v.loc, "variables take no native, pending or recipe markers");
    return s;
  }

  void buildSignature(MethodDef& md, const FunctionAst& f, const PackageAst* pkg) {
    bool seenOptional = false;
    for (const Param& p : f.params) {
      ParamDef pd;
      pd.name = p.name;
      pd.loc = p.loc;
      pd.type = resolveType(p.type, pkg, false);
      // Once one parameter has a default, those after it need one as well. A parameter that breaks
      // this is reported but still added, so the list keeps its length and order.
      if (p.def) {
        pd.optional = true;
        seenOptional = true;
        pd.value = defaultValue(*p.def, pd.type);
      } else if (seenOptional) {
        diag_.error(p.loc, "parameter " + p.name + " follows an optional parameter and needs a default too");
      }
      md.params.push_back(std::move(pd));
    }
    md.hasRest = f.hasRest;
    md.restName = f.restName;
    // The role must be set before this call. Constructors and setters may leave the return type
    // out or write void, and both give Void.
    if (md.role == MethodRole::Constructor || md.role == MethodRole::Setter) {
      if (f.returnType && f.returnType->name != "void")
        diag_.error(f.returnType->loc, md.role == MethodRole::Setter ? "a setter returns void" : "a constructor has no return type");
      md.returnType.kind = TypeRef::Kind::Void;
    } else {
      // A return type left out means Any here, not Void: a function that returns nothing has to
      // say void.
      md.returnType = resolveType(f.returnType, pkg, true);
    }
  }

  // Chooses how the method gets its code. With [native] it is Native, or PendingNative with
  // [pending]; a recipe gives Generated; with neither it is Compiled. For the last two [pending]
  // gives PendingCompiled, and a recipe stays recorded even then.
  void applyMarkers(MethodDef& md, const Markers& m, const std::string& defaultMember) {
    md.api = m.api;
    md.meta = m.passThrough;
    md.needsDxns = m.needsDxns;
    md.needsArguments = m.needsArguments;
    if (m.needsArguments && (m.native || m.recipe != Recipe::None))
      diag_.error(md.loc, "[arguments] belongs on hand-written compiled methods");
    if (m.needsArguments && md.hasRest) diag_.error(md.loc, "a method takes a rest parameter or [arguments], not both");
    md.recipe = m.recipe;
    md.recipeArg = m.recipeArg;
    if (m.slot) diag_.error(md.loc, "[slot] belongs on variables");
    if (!m.initMode.empty()) diag_.error(md.loc, "[" + std::string(md.ownerClass ? "cinit" : "init") + "] belongs on a class or file");
    if (m.native && m.recipe != Recipe::None) diag_.error(md.loc, "a method is either native or generated by a recipe");
    if (m.native) {
      md.impl = m.pending ? Impl::PendingNative : Impl::Native;
      // A name given in the marker replaces the default that buildFunction() derives from the
      // role.
      md.nativeMember = m.fn.empty() ? defaultMember : m.fn;
      if (!m.cls.empty()) md.nativeClass = m.cls;
      // Assigned after cls=, so a method that gives both is bound to the instance type.
      if (!m.instance.empty()) md.nativeClass = m.instance;
    } else if (m.recipe != Recipe::None) {
      md.impl = m.pending ? Impl::PendingCompiled : Impl::Generated;
    } else {
      md.impl = m.pending ? Impl::PendingCompiled : Impl::Compiled;
      if (!m.cls.empty() || !m.instance.empty() || !m.fn.empty())
        diag_.error(md.loc, "cls=, instance= and fn= belong to [native]");
    }
  }

  // The common path for methods, accessors, constructors, package functions and closures. It
  // returns the method without adding it to a member list; the caller puts it where its role
  // belongs. Closures in the activation are built here as well, recursively through
  // buildClosure().
  MethodDef* buildFunction(const FunctionAst& f, ClassDef* cls, ScriptDef* script, const PackageAst* pkg,
                           MethodRole role, const NsChoice& ns, bool isStatic) {
    MethodDef* md = newMethod(role, cls, script, f.loc);
    md->name = f.name;
    md->ns = ns.ns;
    md->nsPrefix = ns.prefix;
    md->isStatic = isStatic;
    md->isOverride = f.attrs.isOverride;
    md->isFinal = f.attrs.isFinal;
    buildSignature(*md, f, pkg);
    Markers m = markers(f.meta, f.attrs);
    // The native name used when the marker gives none: a getter of length binds to get_length, its
    // setter to set_length, a constructor to ctor. A plain function has no class around it, so its
    // name is qualified instead.
    std::string member = f.name;
    if (role == MethodRole::Getter) member = "get_" + f.name;
    if (role == MethodRole::Setter) member = "set_" + f.name;
    if (role == MethodRole::Constructor) member = "ctor";
    if (role == MethodRole::Function) member = qualifyNative(f.name);
    applyMarkers(*md, m, member);
    // Closures are not looked up by name, so the rule about versioned namespaces is not applied to
    // them.
    if (role != MethodRole::Closure) checkApi(m, md->ns, f.loc);
    if (cls && cls->isInterface) {
      if (md->impl != Impl::Compiled || md->recipe != Recipe::None || f.activation)
        diag_.error(f.loc, "interface methods take no native, pending, recipe or activation");
      // Set after the test above, which relies on Compiled being what applyMarkers() gives a
      // method without markers.
      md->impl = Impl::None;
    }
    if (f.activation) {
      md->needsActivation = true;
      // A closure takes the script of the method that creates it, which for a class member is the
      // script of the class.
      ScriptDef* s = script ? script : (cls ? cls->script : nullptr);
      for (const VarAst& v : f.activation->vars) {
        SlotDef slot = makeSlot(v, pkg, {Ns{NsKind::Package, ""}, ""}, false);
        md->activationSlots.push_back(std::move(slot));
      }
      // Each nested closure is tied to md as its outer method; number() follows these links to
      // place it right after md.
      for (const FunctionAst& c : f.activation->closures) md->closures.push_back(buildClosure(c, cls, s, pkg, md));
    }
    if (md->impl == Impl::Native && md->needsActivation)
      diag_.error(f.loc, "a native method has no activation (its body is native)");
    return md;
  }

  MethodDef* buildClosure(const FunctionAst& f, ClassDef* cls, ScriptDef* script, const PackageAst* pkg, MethodDef* outer) {
    MethodDef* md = buildFunction(f, cls, script, pkg, MethodRole::Closure, {Ns{NsKind::Package, ""}, ""}, false);
    // Set only now, after buildFunction() has built the closures nested inside; those already
    // point at md as their own outer method.
    md->outer = outer;
    if (md->impl == Impl::Native || md->impl == Impl::PendingNative) diag_.error(f.loc, "a closure cannot be native");
    if (md->recipe != Recipe::None && md->recipe != Recipe::Empty) diag_.error(f.loc, "a closure takes only the empty recipe");
    return md;
  }

  // Fills the slot and method lists in declaration order, which numberMethods() later follows.
  // Both initialisers exist afterwards, declared or not, so numberMethods() can use them without a
  // null check.
  void buildClassMembers(ClassDef& c) {
    const ClassAst& a = *c.ast;
    const PackageAst* pkg = classPackage_[&c];
    for (const VarAst& v : a.vars) {
      bool isStatic = v.attrs.isStatic;
      if (c.isInterface) diag_.error(v.loc, "an interface declares no variables");
      SlotDef s = makeSlot(v, pkg, memberNs(v.attrs, c, v.loc, isStatic), isStatic);
      (isStatic ? c.staticSlots : c.instanceSlots).push_back(std::move(s));
    }
    for (const NamespaceAst& n : a.namespaces)
      diag_.error(n.loc, "declare namespaces at package level");
    for (const FunctionAst& f : a.functions) {
      bool isStatic = f.attrs.isStatic;
      MethodRole role = f.accessor == FunctionAst::Accessor::Get   ? MethodRole::Getter
                        : f.accessor == FunctionAst::Accessor::Set ? MethodRole::Setter
                                                                   : MethodRole::Method;
      // A plain function named like its class is the constructor. An accessor of that name remains
      // an ordinary member.
      if (role == MethodRole::Method && f.name == c.name) {
        if (isStatic) diag_.error(f.loc, "a constructor is not static");
        if (c.iinit) {
          diag_.error(f.loc, "class " + c.qname + " declares two constructors");
          continue;
        }
        // The namespace is the public one whatever access attribute was written. The constructor
        // is kept in iinit and not in the method lists, or it would be numbered twice.
        c.iinit = buildFunction(f, &c, nullptr, pkg, MethodRole::Constructor, {Ns{NsKind::Package, ""}, ""}, false);
        if (c.iinit->impl == Impl::None && !c.isInterface) c.iinit->impl = Impl::Compiled;
        continue;
      }
      MethodDef* md = buildFunction(f, &c, nullptr, pkg, role, memberNs(f.attrs, c, f.loc, isStatic), isStatic);
      (isStatic ? c.staticMethods : c.instanceMethods).push_back(md);
    }
    // A class without a constructor gets a generated one. Interfaces and imported classes get an
    // empty record instead, since this block makes no code for them.
    if (!c.iinit) {
      c.iinit = newMethod(MethodRole::Constructor, &c, nullptr, c.loc);
      c.iinit->name = c.name;
      if (c.isInterface || c.external) {
        c.iinit->impl = Impl::None;
      } else {
        c.iinit->impl = Impl::Generated;
        c.iinit->recipe = Recipe::Ctor;
      }
    }
    c.cinit = newMethod(MethodRole::ClassInit, &c, nullptr, c.loc);
    c.cinit->name = c.name + "$cinit";
    // Empty when the class has no mode tag, and then the initialiser is generated.
    const std::string& mode = classInitMode_[&c];
    if (mode == "compiled") c.cinit->impl = Impl::Compiled;
    else if (mode == "pending") c.cinit->impl = Impl::PendingCompiled;
    else {
      c.cinit->impl = Impl::Generated;
      c.cinit->recipe = Recipe::ClassInit;
    }
    // These closures have the class initialiser as their outer method, so it must exist by now.
    // They are also copied to its own list, the one number() walks.
    for (const FunctionAst& f : a.closures) c.closures.push_back(buildClosure(f, &c, c.script, pkg, c.cinit));
    c.cinit->closures = c.closures;
    // Pool entries wait until collectPool(), because their labels must be unique over the whole
    // list.
    for (const PoolEntryAst& e : a.pool) poolEntries_.push_back({&e, pkg});
  }

  // Runs only for files of the block, since createClasses() makes no script for an imported file.
  void buildScript(ScriptDef& s) {
    const FileAst& f = *scriptAst_[&s];
    s.init = newMethod(MethodRole::ScriptInit, nullptr, &s, Loc{f.path, 1});
    s.init->name = "";
    // The file's own tags go through the same reader as those of declarations, with empty
    // attributes; everything but the initialiser mode is then refused.
    Markers fm = markers(f.fileMeta, Attrs{});
    if (fm.native || fm.pending || fm.recipe != Recipe::None || !fm.api.empty() || !fm.passThrough.empty())
      diag_.error(Loc{f.path, f.fileMeta.empty() ? 1 : f.fileMeta.front().loc.line},
                  "a file takes only [init(compiled)] or [init(pending)]");
    if (fm.initMode == "compiled") s.init->impl = Impl::Compiled;
    else if (fm.initMode == "pending") s.init->impl = Impl::PendingCompiled;
    else {
      s.init->impl = Impl::Generated;
      s.init->recipe = Recipe::ScriptInit;
    }
    for (const PackageAst& p : f.packages) {
      for (const NamespaceAst& n : p.namespaces) {
        // Without a URI this is a reference to a namespace declared elsewhere, so it defines no
        // slot. A declaration becomes a constant slot whose value is the namespace itself.
        if (!n.uri) continue;
        SlotDef slot;
        Markers m = markers(n.meta, n.attrs);
        NsChoice ns = scriptNs(n.attrs, p, s, n.loc);
        slot.name = n.name;
        slot.ns = ns.ns;
        slot.nsPrefix = ns.prefix;
        slot.isConst = true;
        slot.value = abc::Value::ns_(Ns{NsKind::Namespace, *n.uri});
        slot.meta = m.passThrough;
        slot.api = m.api;
        slot.loc = n.loc;
        checkApi(m, slot.ns, n.loc);
        s.slots.push_back(std::move(slot));
      }
      for (const VarAst& v : p.vars) {
        if (v.attrs.isStatic) diag_.error(v.loc, "package variables are not static");
        s.slots.push_back(makeSlot(v, &p, scriptNs(v.attrs, p, s, v.loc), false));
      }
      for (const FunctionAst& fn : p.functions) {
        if (fn.accessor != FunctionAst::Accessor::None) diag_.error(fn.loc, "package-level accessors are not supported");
        if (fn.attrs.isStatic || fn.attrs.isOverride) diag_.error(fn.loc, "package functions are not static or override");
        s.functions.push_back(buildFunction(fn, nullptr, &s, &p, MethodRole::Function, scriptNs(fn.attrs, p, s, fn.loc), false));
      }
      // Closures listed at package level belong to the script initialiser. Those of several
      // packages in one file gather in one list, which is handed to the initialiser after the
      // loop.
      for (const FunctionAst& fn : p.closures) s.closures.push_back(buildClosure(fn, nullptr, &s, &p, s.init));
      for (const PoolEntryAst& e : p.pool) poolEntries_.push_back({&e, &p});
    }
    s.init->closures = s.closures;
    std::vector<SlotDef> classSlots;
    // Walking the list by id gives the classes in id order whatever their order in the file.
    // orderScripts() relies on this when it takes the first class as the one with the lowest id.
    for (ClassDef* c : b_->classes) {
      if (!c || c->script != &s) continue;
      s.classes.push_back(c);
      classSlots.push_back(classSlot(*c));
    }
    // Class slots go in front of the variables and namespaces collected above.
    s.slots.insert(s.slots.begin(), classSlots.begin(), classSlots.end());
  }

  // ---- scripts and method numbers ----
  void orderScripts() {
    std::vector<ScriptDef*> order;
    for (auto& s : b_->scriptStore) order.push_back(s.get());
    auto lowest = [](const ScriptDef* s) {
      // A script without classes counts as having the highest id, so it follows the scripts that
      // define classes.
      return s->classes.empty() ? std::numeric_limits<std::uint32_t>::max() : s->classes.front()->id;
    };
    std::stable_sort(order.begin(), order.end(), [&](const ScriptDef* a, const ScriptDef* b) {
      // Scripts sort by their lowest class id: one with ids 4 and 9 comes before one with id 5.
      // Those without classes follow by path, and the main script comes last whatever its classes
      // are. The path makes the order independent of how the files were listed.
      if (a->isMain != b->isMain) return b->isMain;
      if (lowest(a) != lowest(b)) return lowest(a) < lowest(b);
      return a->path < b->path;
    });
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i]->index = i;
    b_->scripts = order;
  }

  // The index is the position in the list, so it must be read before the push. Closures follow
  // their outer method depth first: if a method gets 10 and has one closure, the closure gets 11
  // and the next method 12.
  void number(MethodDef* m) {
    m->abcIndex = static_cast<std::uint32_t>(b_->methods.size());
    b_->methods.push_back(m);
    for (MethodDef* c : m->closures)
      if (c->outer == m) number(c);
  }

  // Decides the ABC index of each method of the block: classes by id, each with constructor,
  // instance methods, class initialiser and static methods, then scripts in load order with
  // initialiser and functions. Changing this order renumbers the methods.
  void numberMethods() {
    for (ClassDef* c : b_->classes) {
      if (!c) continue;
      number(c->iinit);
      for (MethodDef* m : c->instanceMethods) number(m);
      number(c->cinit);
      for (MethodDef* m : c->staticMethods) number(m);
    }
    for (ScriptDef* s : b_->scripts) {
      number(s->init);
      for (MethodDef* f : s->functions) number(f);
    }
  }

  // ---- pool constants ----
  void collectPool() {
    // One set for the whole block, because the constants of all files and classes end up in a
    // single list.
    std::set<std::string> labels;
    for (const auto& [e, pkg] : poolEntries_) {
      PoolConstant pc;
      pc.loc = e->loc;
      switch (e->kind) {
        case PoolEntryAst::Kind::String:
          pc.kind = PoolConstant::Kind::String;
          pc.str = e->value;
          pc.label = e->label ? *e->label : constantName(e->value);
          break;
        case PoolEntryAst::Kind::Number: {
          double d = parseNumber(e->value, e->loc);
          if (e->negative) d = -d;
          // Spelling counts here, unlike in defaultValue(): 2.0 stays a double although its value
          // is whole. The test for "0x" is needed because a hexadecimal number such as 0x1e
          // contains an e.
          bool integral = e->value.find_first_of(".eE") == std::string::npos || e->value.starts_with("0x");
          // The smallest fitting kind wins: 255 becomes an Int, 3000000000 a Uint, and 5000000000
          // fits neither and becomes a Double.
          if (integral && d >= -2147483648.0 && d <= 2147483647.0) {
            pc.kind = PoolConstant::Kind::Int;
            pc.i = static_cast<std::int32_t>(d);
          } else if (integral && d >= 0 && d <= 4294967295.0) {
            pc.kind = PoolConstant::Kind::Uint;
            pc.u = static_cast<std::uint32_t>(d);
          } else {
            pc.kind = PoolConstant::Kind::Double;
            pc.d = d;
          }
          // A digit cannot start a C++ name, hence the "n_". The "m" stands for the minus sign,
          // which keeps the labels of 5 and -5 apart.
          pc.label = e->label ? *e->label : "n_" + constantName((e->negative ? "m" : "") + e->value);
          break;
        }
        case PoolEntryAst::Kind::Name: {
          pc.kind = PoolConstant::Kind::Name;
          // A name without a namespace is public. With one, the prefix goes into the label, so foo
          // and AS3's foo become foo and AS3_foo and do not clash.
          Ns ns{NsKind::Package, ""};
          std::string prefix;
          if (!e->nsName.empty()) {
            NsChoice c = userNs(e->nsName, e->loc);
            ns = c.ns;
            prefix = c.prefix;
          }
          pc.mn = abc::qname(ns, e->value);
          pc.label = e->label ? *e->label : prefix + e->value;
          break;
        }
      }
      // The label becomes a name in generated C++, so it must be a valid identifier. The error
      // shows the label that was tried.
      if (!isIdentifier(pc.label)) {
        diag_.error(e->loc, "cannot name the constant '" + pc.label + "'; give it a label: name = ...");
        continue;
      }
      // insert reports whether the label was new. Equal values under different labels are both
      // kept, since only labels are compared.
      if (!labels.insert(pc.label).second) {
        diag_.error(e->loc, "pool constant name '" + pc.label + "' is used twice; give one a label");
        continue;
      }
      b_->pool.push_back(std::move(pc));
    }
  }

  std::unique_ptr<Block> b_;
  Diagnostics diag_;
  // Parallel to the list of parse trees: entry i tells whether tree i is an import.
  std::vector<bool> importedAst_;
  // Paths as the parser recorded them, because checkApi() compares them with the file of a
  // location.
  std::set<std::string> importedFiles_;
  // Holds declared and imported classes, but no placeholders. The classes are owned by the block's
  // classStore.
  std::map<std::string, ClassDef*> byQname_;
  std::map<std::string, std::vector<ClassDef*>> byLocal_;
  // The package a class was declared in, whose imports are needed to resolve the names in its
  // members.
  std::map<const ClassDef*, const PackageAst*> classPackage_;
  std::map<const ClassDef*, std::string> classInitMode_;
  std::map<const ScriptDef*, const FileAst*> scriptAst_;
  // Each entry is kept with the package it came from, in the order the classes and then the
  // scripts were built.
  std::vector<std::pair<const PoolEntryAst*, const PackageAst*>> poolEntries_;
};

}  // namespace

// A fresh builder for each call, so no state carries over from one block to the next.
std::unique_ptr<Block> buildBlock(const BlockOptions& options) { return Builder(options).run(); }

}  // namespace decl
