// tools/decl/ast.h: the parse tree of one .asd file, as written: names are not
// resolved and markers are still metadata tags. The model (model.h) gives them
// meaning.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/decl/diagnostics.h"

namespace decl {

struct MetaArg {
  std::optional<std::string> key;
  std::string value;   // string literal, identifier or number as written
  Loc loc;
};

struct MetaTag {
  std::string name;
  std::vector<MetaArg> args;
  Loc loc;
};

// `*`, `void`, a (dotted) class name, or Vector.<T>.
struct TypeExpr {
  std::string name;                 // "*", "void", "Foo" or "a.b.Foo"
  std::shared_ptr<TypeExpr> param;  // Vector.<param>
  Loc loc;
};

struct Literal {
  enum class Kind { String, Number, True, False, Null, Undefined, NaN, Infinity, Name };
  Kind kind = Kind::Undefined;
  std::string text;     // String value, number text, or the name
  bool negative = false;
  Loc loc;
};

struct Attrs {
  bool isPublic = false, isPrivate = false, isProtected = false, isInternal = false;
  bool isStatic = false, isOverride = false, isFinal = false, isDynamic = false, isNative = false;
  std::string nsName;  // a user namespace attribute such as AS3
};

struct Param {
  std::string name;
  std::optional<TypeExpr> type;  // absent: untyped
  std::optional<Literal> def;
  Loc loc;
};

struct VarAst {
  std::vector<MetaTag> meta;
  Attrs attrs;
  bool isConst = false;
  std::string name;
  std::optional<TypeExpr> type;
  std::optional<Literal> init;
  Loc loc;
};

struct FunctionAst;

// `activation { var ...; closure ...; }` after a function: the slots of the
// method's activation object and the closures its body creates.
struct ActivationAst {
  std::vector<VarAst> vars;
  std::vector<FunctionAst> closures;
  Loc loc;
};

struct FunctionAst {
  enum class Accessor { None, Get, Set };
  std::vector<MetaTag> meta;
  Attrs attrs;
  Accessor accessor = Accessor::None;
  bool isClosure = false;
  std::string name;
  std::vector<Param> params;
  bool hasRest = false;
  std::string restName;
  std::optional<TypeExpr> returnType;  // absent: untyped (*)
  std::shared_ptr<ActivationAst> activation;
  Loc loc;
};

struct NamespaceAst {
  std::vector<MetaTag> meta;
  Attrs attrs;
  std::string name;
  std::optional<std::string> uri;  // absent: a reference to a namespace declared elsewhere
  Loc loc;
};

// One entry of `pool { ... }`: a string, a number or a name, optionally labelled
// (`label = "..."`) for the generated constant.
struct PoolEntryAst {
  enum class Kind { String, Number, Name };
  Kind kind = Kind::String;
  std::optional<std::string> label;
  std::string value;    // string value, number text, or local name
  std::string nsName;   // qualifier of a name (empty: public)
  bool negative = false;
  Loc loc;
};

struct ClassAst {
  std::vector<MetaTag> meta;
  Attrs attrs;
  bool isInterface = false;
  std::string name;
  std::optional<TypeExpr> base;
  std::vector<TypeExpr> interfaces;  // implements (classes) or extends (interfaces)
  std::vector<VarAst> vars;
  std::vector<FunctionAst> functions;  // the constructor is the function named like the class
  std::vector<FunctionAst> closures;   // closures of the class initialiser
  std::vector<NamespaceAst> namespaces;
  std::vector<PoolEntryAst> pool;
  Loc loc;
};

struct PackageAst {
  std::string name;  // "" for the top-level package
  std::vector<std::string> imports;  // "a.b.C" or "a.b.*"
  std::vector<std::string> useNamespaces;
  std::vector<NamespaceAst> namespaces;
  std::vector<ClassAst> classes;
  std::vector<FunctionAst> functions;
  std::vector<VarAst> vars;
  std::vector<FunctionAst> closures;  // closures of the script initialiser
  std::vector<PoolEntryAst> pool;
  Loc loc;
};

struct FileAst {
  std::string path;
  std::vector<MetaTag> fileMeta;  // tags before the first package (e.g. [script(compiled)])
  std::vector<PackageAst> packages;
};

}  // namespace decl
