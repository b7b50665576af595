// player/core/format_arguments.h: the arguments of calls that native code
// makes into ActionScript, described by a format string of one letter per
// argument: S String, a atom, b boolean, i int, u uint, n Number, o object,
// s UTF-8 C string. Each argument travels as a FormatArgument that keeps its
// C++ kind, so a value is never read as another type: a format given as a
// template argument is checked against the argument types at compile time
// (a mismatch does not compile), and a format known only at run time is
// checked letter by letter against the kinds (a mismatch is an error the
// call reports, never a wrong read).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vm/core/atom.h"
#include "vm/core/script_object.h"

namespace zemplar {

class String;

struct FormatArgument {
  enum class Kind : std::uint8_t { None, String, Atom, Boolean, Int, Uint, Double, Object, CString };

  Kind kind = Kind::None;
  union {
    String* string;
    Atom atom;
    bool boolean;
    std::int32_t integer;
    std::uint32_t unsignedInteger;
    double number;
    ScriptObject* object;
    const char* text;
  };

  constexpr FormatArgument() : atom(0) {}
  static constexpr FormatArgument ofString(String* v) { return make(Kind::String, &FormatArgument::string, v); }
  static constexpr FormatArgument ofAtom(Atom v) { return make(Kind::Atom, &FormatArgument::atom, v); }
  static constexpr FormatArgument ofBoolean(bool v) { return make(Kind::Boolean, &FormatArgument::boolean, v); }
  static constexpr FormatArgument ofInt(std::int32_t v) { return make(Kind::Int, &FormatArgument::integer, v); }
  static constexpr FormatArgument ofUint(std::uint32_t v) {
    return make(Kind::Uint, &FormatArgument::unsignedInteger, v);
  }
  static constexpr FormatArgument ofNumber(double v) { return make(Kind::Double, &FormatArgument::number, v); }
  static constexpr FormatArgument ofObject(ScriptObject* v) { return make(Kind::Object, &FormatArgument::object, v); }
  static constexpr FormatArgument ofText(const char* v) { return make(Kind::CString, &FormatArgument::text, v); }

  // The kind a format letter takes; None for a letter outside the list.
  [[nodiscard]] static constexpr Kind kindOfLetter(char letter) {
    switch (letter) {
      case 'S': return Kind::String;
      case 'a': return Kind::Atom;
      case 'b': return Kind::Boolean;
      case 'i': return Kind::Int;
      case 'u': return Kind::Uint;
      case 'n': return Kind::Double;
      case 'o': return Kind::Object;
      case 's': return Kind::CString;
      default: return Kind::None;
    }
  }

 private:
  template <typename M, typename V>
  static constexpr FormatArgument make(Kind k, M FormatArgument::*member, V v) {
    FormatArgument a;
    a.kind = k;
    a.*member = v;
    return a;
  }
};

// A format string usable as a template argument: Toplevel::constructWithFormat<"iiii">(...).
template <std::size_t N>
struct FormatString {
  constexpr FormatString(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) letters[i] = text[i];
  }
  [[nodiscard]] static constexpr std::size_t length() { return N - 1; }
  char letters[N]{};
};

namespace format_detail {

template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

// Whether a format letter accepts an argument of type T: the exact machine
// type of the letter (int for b too: an int used as a boolean), a null
// pointer for the pointer letters, and any script object type for o.
template <typename T>
constexpr bool letterAccepts(char letter) {
  using U = Plain<T>;
  constexpr bool isNull = std::is_null_pointer_v<U>;
  switch (letter) {
    case 'S': return isNull || std::is_same_v<U, String*>;
    case 'a': return std::is_same_v<U, Atom>;
    case 'b': return std::is_same_v<U, bool> || std::is_same_v<U, int>;
    case 'i': return std::is_same_v<U, std::int32_t>;
    case 'u': return std::is_same_v<U, std::uint32_t>;
    case 'n': return std::is_same_v<U, double>;
    case 'o':
      if constexpr (std::is_pointer_v<U>) {
        return std::is_base_of_v<ScriptObject, std::remove_cv_t<std::remove_pointer_t<U>>>;
      } else {
        return isNull;
      }
    case 's': return isNull || std::is_same_v<U, const char*> || std::is_same_v<U, char*>;
    default: return false;
  }
}

template <FormatString F, typename... Args>
constexpr bool formatMatches() {
  if (F.length() != sizeof...(Args)) return false;
  std::size_t i = 0;
  bool ok = true;
  ((ok = ok && letterAccepts<Args>(F.letters[i++])), ...);
  return ok;
}

template <char Letter, typename T>
constexpr FormatArgument argumentFor(T value) {
  if constexpr (Letter == 'S') return FormatArgument::ofString(value);
  else if constexpr (Letter == 'a') return FormatArgument::ofAtom(value);
  else if constexpr (Letter == 'b') return FormatArgument::ofBoolean(value != 0);
  else if constexpr (Letter == 'i') return FormatArgument::ofInt(value);
  else if constexpr (Letter == 'u') return FormatArgument::ofUint(value);
  else if constexpr (Letter == 'n') return FormatArgument::ofNumber(value);
  else if constexpr (Letter == 'o') return FormatArgument::ofObject(value);
  else return FormatArgument::ofText(value);
}

template <FormatString F, typename... Args, std::size_t... I>
constexpr std::array<FormatArgument, sizeof...(Args)> argumentsFor(std::index_sequence<I...>, Args... args) {
  return {argumentFor<F.letters[I]>(args)...};
}

}  // namespace format_detail

// The arguments of a compile-time format, checked against their types.
template <FormatString F, typename... Args>
constexpr std::array<FormatArgument, sizeof...(Args)> formatArguments(Args... args) {
  static_assert(format_detail::formatMatches<F, Args...>(),
                "the format's letters and the argument types do not match (S String*, a Atom, b bool or int, "
                "i int32_t, u uint32_t, n double, o script object pointer, s const char*)");
  return format_detail::argumentsFor<F>(std::index_sequence_for<Args...>{}, args...);
}

}  // namespace zemplar
