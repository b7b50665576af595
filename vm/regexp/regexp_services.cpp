// vm/regexp/regexp_services.cpp: the RegExp services behind String's
// replace, match, search and split. Each walks one UTF-8 copy of the subject
// forward, so a global pass costs time linear in the subject plus the
// matching; positions reach script code as UTF-16 indices. Every loop moves
// forward by at least one character per empty match, so none runs on.
#include <algorithm>

#include "gc/gc.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/output_stream.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/toplevel.h"
#include "vm/core/unicode_utils.h"
#include "vm/regexp/regex_engine.h"
#include "vm/regexp/regexp_object.h"

namespace zemplar {

namespace {

// Bytes of the character at pos (at least 1, also for bytes that are not
// valid UTF-8); pos is below the length.
std::int32_t characterLength(const Utf8IndexView& subject, std::int32_t pos) {
  return std::max<std::int32_t>(1, decodeUtf8Step(subject.bytes() + pos, subject.length() - pos, false).length);
}

// Bytes of a character by its lead byte alone (split's step over the empty
// pattern; the NUL behind the end counts 1).
std::int32_t leadByteLength(std::uint8_t lead) {
  switch (lead >> 4) {
    case 0xF: return 4;
    case 0xE: return 3;
    case 0xC:
    case 0xD: return 2;
    default: return 1;
  }
}

// Writes pair `group` of a match with `pairs` pairs; nothing for an unset
// group or one the vector does not hold.
void writeGroup(TextBufferWriter& out, const Utf8IndexView& subject, const int* offsets, int pairs, int group) {
  if (group >= pairs || offsets[2 * group] < 0) return;
  out.write(subject.c_str() + offsets[2 * group], offsets[2 * group + 1] - offsets[2 * group]);
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Expands the replacement text for one match: $$ $& $` $' and the group
// references $n / $nn (1 to groups); any other $ is an ordinary character.
void expandReplacement(TextBufferWriter& out, const TempUtf8String& replacement, const Utf8IndexView& subject,
                       const int* offsets, int pairs, int groups) {
  const std::uint8_t* r = replacement.bytes();
  const std::int32_t n = replacement.length();
  std::int32_t copied = 0;  // start of the run of ordinary bytes not yet written
  for (std::int32_t i = 0; i < n; ++i) {
    if (r[i] != '$' || i + 1 >= n) continue;
    const std::uint8_t next = r[i + 1];
    std::int32_t consumed = 0;  // bytes after the $ that the reference takes
    if (next == '$') {
      out.write(r + copied, i - copied);
      out.write("$", 1);
      consumed = 1;
    } else if (next == '&') {
      out.write(r + copied, i - copied);
      writeGroup(out, subject, offsets, pairs, 0);
      consumed = 1;
    } else if (next == '`') {
      out.write(r + copied, i - copied);
      out.write(subject.c_str(), offsets[0]);
      consumed = 1;
    } else if (next == '\'') {
      out.write(r + copied, i - copied);
      out.write(subject.c_str() + offsets[1], subject.length() - offsets[1]);
      consumed = 1;
    } else if (isDigit(next)) {
      const int one = next - '0';
      const int two = i + 2 < n && isDigit(r[i + 2]) ? one * 10 + (r[i + 2] - '0') : -1;
      int group = 0;
      if (two >= 1 && two <= groups) {
        group = two;
        consumed = 2;
      } else if (one >= 1 && one <= groups) {
        group = one;
        consumed = 1;
      }
      if (consumed != 0) {
        out.write(r + copied, i - copied);
        writeGroup(out, subject, offsets, pairs, group);
      }
    }
    if (consumed != 0) {
      i += consumed;
      copied = i + 1;
    }
  }
  out.write(r + copied, n - copied);
}

// Atoms in the collector's scratch memory (scanned while in use), given back
// on every way out.
class ScratchAtoms {
 public:
  ScratchAtoms(Vxgc::GC* gc, std::int32_t count)
      : m_atoms(static_cast<Atom*>(gc->allocaPush(std::size_t(count) * sizeof(Atom), &m_mark))) {}
  ~ScratchAtoms() { Vxgc::GC::allocaRelease(m_mark); }
  ScratchAtoms(const ScratchAtoms&) = delete;
  ScratchAtoms& operator=(const ScratchAtoms&) = delete;
  Atom* atoms() { return m_atoms; }

 private:
  Vxgc::ScratchMark m_mark;
  Atom* m_atoms;
};

}  // namespace

template <typename Expand>
String* RegExpObject::replaceMatches(String* subject, Expand&& expand) {
  Utf8IndexView view(subject);
  TextBufferWriter out(core());
  const std::int32_t length = view.length();
  RegexOffsetVector offsets(groupCount());
  std::int32_t pos = 0;
  while (pos <= length) {
    const int pairs = execAt(view, pos, offsets);
    if (pairs < 1) break;
    const std::int32_t start = std::max(offsets[0], pos);
    out.write(view.c_str() + pos, start - pos);
    expand(out, view, offsets.data(), pairs);
    pos = std::max(offsets[1], start);
    if (offsets[1] == offsets[0] && m_global) {
      // An empty match: the character after it stays as it is and the next
      // search starts behind it.
      if (pos < length) {
        const std::int32_t n = characterLength(view, pos);
        out.write(view.c_str() + pos, n);
        pos += n;
      } else {
        ++pos;
      }
    }
    if (!m_global) break;
  }
  if (pos < length) out.write(view.c_str() + pos, length - pos);
  return out.toString();
}

String* RegExpObject::replace(String* subject, String* replacement) {
  TempUtf8String text(replacement);
  const int groups = groupCount();
  return replaceMatches(subject, [&](TextBufferWriter& out, Utf8IndexView& view, const int* offsets, int pairs) {
    expandReplacement(out, text, view, offsets, pairs, groups);
  });
}

String* RegExpObject::replaceFunction(String* subject, ScriptObject* function) {
  DudCore* core = this->core();
  const int groups = groupCount();
  return replaceMatches(subject, [&](TextBufferWriter& out, Utf8IndexView& view, const int* offsets, int pairs) {
    if (function == nullptr) toplevel()->throwTypeErrorArg(1006, core->internConstantString("value"));
    // (undefined receiver, matched text, groups 1..n, position, subject)
    ScratchAtoms args(core->getGC(), groups + 4);
    Atom* argv = args.atoms();
    argv[0] = atom::kUndefined;
    for (int g = 0; g <= groups; ++g) {
      String* text = core->emptyString();
      if (g < pairs && offsets[2 * g] >= 0)
        text = core->newStringUTF8(view.bytes() + offsets[2 * g], offsets[2 * g + 1] - offsets[2 * g]);
      argv[1 + g] = text->toAtom();
    }
    argv[groups + 2] = core->intToAtom(view.charIndexOf(offsets[0]));
    argv[groups + 3] = subject->toAtom();
    const Atom result = function->call(groups + 3, argv);
    TempUtf8String text(core->atomToString(result));
    out.write(text.c_str(), text.length());
  });
}

ArrayObject* RegExpObject::match(String* subject) {
  if (!m_global) {
    Utf8IndexView view(subject);
    std::int32_t start = 0;
    std::int32_t length = 0;
    return _exec(view, subject, 0, start, length);
  }
  ArrayObject* result = toplevel()->arrayClass()->newArray(0);
  Utf8IndexView view(subject);
  m_lastIndex = 0;
  std::int32_t pos = 0;
  for (;;) {
    // Past the last unit nothing can match. (The index mapping takes such a
    // position to the end of a non-ASCII subject, where a pattern that
    // matches empty would match again and again.)
    if (pos > subject->length()) {
      m_lastIndex = 0;
      break;
    }
    std::int32_t start = 0;
    std::int32_t length = 0;
    ArrayObject* found = _exec(view, subject, view.byteIndexOf(pos), start, length);
    m_lastIndex = view.charIndexOf(start + length);
    if (found == nullptr) break;
    const Atom matched = found->getUintProperty(0);
    result->push(&matched, 1);
    if (m_lastIndex == pos) ++m_lastIndex;  // an empty match
    pos = m_lastIndex;
  }
  return result;
}

std::int32_t RegExpObject::search(String* subject) {
  Utf8IndexView view(subject);
  std::int32_t start = 0;
  std::int32_t length = 0;
  if (_exec(view, subject, 0, start, length) == nullptr) return -1;
  return view.charIndexOf(start);
}

ArrayObject* RegExpObject::split(String* subject, std::uint32_t limit) {
  DudCore* core = this->core();
  ArrayObject* result = toplevel()->arrayClass()->newArray(0);
  Utf8IndexView view(subject);
  const std::int32_t length = view.length();
  const bool emptySource = m_source->length() == 0;
  const std::int32_t groups = groupCount();
  std::uint32_t n = 0;
  std::int32_t pos = 0;
  auto append = [&](Atom element) {
    result->push(&element, 1);
    return ++n >= limit;
  };
  for (;;) {
    std::int32_t s = 0;
    std::int32_t k = 0;
    ArrayObject* found = _exec(view, subject, pos, s, k);
    if (found == nullptr) break;
    if (k == 0) {
      // A pattern other than the empty one that matches empty ends the
      // splitting; the empty pattern cuts after each character.
      if (!emptySource) break;
      s = pos + leadByteLength(view.bytes()[pos]);
    }
    if (s + k > length) {
      pos = s + k;
      break;
    }
    if (append(core->newStringUTF8(view.bytes() + pos, s - pos)->toAtom())) return result;
    for (std::int32_t g = 1; g <= groups; ++g)
      if (append(found->getUintProperty(std::uint32_t(g)))) return result;
    pos = s + k;
  }
  if (n < limit && pos <= length) {
    const Atom rest = core->newStringUTF8(view.bytes() + pos, length - pos)->toAtom();
    result->push(&rest, 1);
  }
  return result;
}

}  // namespace zemplar
