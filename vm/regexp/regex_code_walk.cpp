// vm/regexp/regex_code_walk.cpp: analyses over finished compiled code: item
// lengths, whether a branch can match empty, the fixed length of lookbehind
// branches, group lookup and the start-of-match facts. Only
// regex_branch_can_be_empty recurses (with the stack check); the others keep
// their pending groups on RegexWorkStack. All answers err on the safe side: a
// fact that cannot be shown is reported absent.
#include "vm/regexp/regex_internal.h"
#include "vm/regexp/regex_memory.h"
#include "vm/regexp/regex_work_stack.h"

// Reads compiled pattern code item by item to answer questions about it without running it.
// regexItemLength, fed by this table, gives the step size of the straight walks; alternatives are
// followed through links, each leading from an opener or ALT to the next ALT or the closing ket.
// The start-of-match functions queue nested groups together with the options in force there, and
// give up as soon as one alternative fails. regexFixedLength and regex_branch_can_be_empty take an
// end pointer, because they also serve code that is still being written.
const std::uint8_t kOpLengths[OP_TABLE_END] = {
    1,                             // END
    1, 1, 1, 1, 1,                 // SOD SOM SET_SOM NOT_WORD_BOUNDARY WORD_BOUNDARY
    1, 1, 1, 1, 1, 1,              // \D \d \S \s \W \w
    1, 1,                          // ANY ANYBYTE
    3, 3,                          // NOTPROP PROP
    1, 1, 1, 1, 1,                 // ANYNL \H \h \V \v
    1,                             // EXTUNI
    1, 1,                          // EODN EOD
    2,                             // OPT
    1, 1,                          // CIRC DOLL
    2, 2, 2,                       // CHAR CHARNC NOT
    2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 4,  // char repeats
    2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 4,  // NOT repeats
    2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 4,  // type repeats
    1, 1, 1, 1, 1, 1, 5, 5,        // CR repeats
    33, 33, 0,                     // CLASS NCLASS XCLASS (variable)
    3,                             // REF
    1 + LINK_SIZE,                 // RECURSE
    2 + 2 * LINK_SIZE,             // CALLOUT
    1 + LINK_SIZE, 1 + LINK_SIZE, 1 + LINK_SIZE, 1 + LINK_SIZE,  // ALT KET KETRMAX KETRMIN
    1 + LINK_SIZE, 1 + LINK_SIZE, 1 + LINK_SIZE, 1 + LINK_SIZE,  // assertions
    1 + LINK_SIZE,                 // REVERSE
    1 + LINK_SIZE, 1 + LINK_SIZE, 3 + LINK_SIZE, 1 + LINK_SIZE,  // ONCE BRA CBRA COND
    1 + LINK_SIZE, 3 + LINK_SIZE, 1 + LINK_SIZE,                 // SBRA SCBRA SCOND
    3, 3, 1,                       // CREF RREF DEF
    1, 1,                          // BRAZERO BRAMINZERO
    1, 1, 1, 1, 1, 1,              // PRUNE SKIP THEN COMMIT FAIL ACCEPT
};

// XCLASS stores its whole length in its link field, which is why its table entry is 0. In UTF-8
// mode a character longer than one byte adds its trailing bytes; counted repeats have a two-byte
// count first, so their character is at code[3]. An OP_EXACT of a two-byte character is thus 4 + 1
// = 5 bytes.
int regexItemLength(const std::uint8_t* code, bool utf8) {
  const int op = *code;
  if (op == OP_XCLASS) return getLink(code + 1);
  int length = kOpLengths[op];
  if (!utf8) return length;
  if (op == OP_CHAR || op == OP_CHARNC) return length + utf8ExtraBytes(code[1]);
  if (op >= OP_STAR && op <= OP_POSUPTO) {
    const int rel = op - OP_STAR;
    // These four offsets are the entries of length 4 in the char repeat row of kOpLengths; the two
    // must change together.
    const bool counted = rel == 6 || rel == 7 || rel == 8 || rel == 12;
    return length + utf8ExtraBytes(code[counted ? 3 : 1]);
  }
  return length;
}

namespace {

bool isGroupOpener(int op) {
  return op == OP_BRA || op == OP_CBRA || op == OP_ONCE || op == OP_COND || op == OP_SBRA ||
         op == OP_SCBRA || op == OP_SCOND;
}
bool isAssertion(int op) { return op >= OP_ASSERT && op <= OP_ASSERTBACK_NOT; }

// Moves from a group opener (or ALT) past the whole group, its ket included.
const std::uint8_t* skipGroup(const std::uint8_t* code) {
  // Each link leads to the next ALT and finally to the ket. All links must be filled in: a zero
  // link on an ALT would keep this loop in place for ever. skipClosedGroup handles code where that
  // can happen.
  do code += getLink(code + 1);
  while (*code == OP_ALT);
  return code + 1 + LINK_SIZE;
}

// First item of a branch that can decide a start-of-match fact, skipping
// zero-width items that do not; `ims` follows option changes on the way.
const std::uint8_t* firstSignificant(const std::uint8_t* code, int* ims, bool skipAssertions) {
  for (;;) {
    switch (*code) {
      case OP_OPT:
        *ims = code[1];
        code += 2;
        break;
      case OP_CALLOUT:
      case OP_CREF:
      case OP_RREF:
      case OP_DEF:
        code += kOpLengths[*code];
        break;
      case OP_ASSERT_NOT:
      case OP_ASSERTBACK:
      case OP_ASSERTBACK_NOT:
        // With skipAssertions off the assertion itself is returned, and the anchoring walk then
        // rejects it, which errs towards reporting no fact.
        if (!skipAssertions) return code;
        code = skipGroup(code);
        break;
      case OP_ASSERT:
        if (!skipAssertions) return code;
        code = skipGroup(code);
        break;
      case OP_WORD_BOUNDARY:
      case OP_NOT_WORD_BOUNDARY:
        if (!skipAssertions) return code;
        ++code;
        break;
      default:
        return code;
    }
  }
}

// A group still to be examined, with the options in force where it was found; an option change
// before a nested group therefore reaches into it.
struct GroupVisit {
  const std::uint8_t* group;
  int ims;
};

// Shared walk of anchoring and line-start facts: every alternative, through
// nested groups, must begin with an item `accepts` admits.
template <typename Accept>
bool everyAlternativeStartsWith(const std::uint8_t* code, int options, Accept accepts) {
  RegexWorkStack<GroupVisit> pending;
  pending.push({code, options & 0x7});
  while (!pending.empty()) {
    const GroupVisit visit = pending.pop();
    const std::uint8_t* alt = visit.group;
    do {
      // Each alternative starts from the group's own options, so a change in one does not leak
      // into the next.
      int ims = visit.ims;
      const std::uint8_t* first =
          firstSignificant(alt + kOpLengths[*alt], &ims, false);
      const int op = *first;
      if (op == OP_BRA || op == OP_CBRA || op == OP_ONCE) {
        pending.push({first, ims});
      } else if (!accepts(first, ims)) {
        return false;
      }
      alt += getLink(alt + 1);
    } while (*alt == OP_ALT);
  }
  return true;
}

// Like skipGroup, for code still being compiled: none when the group (or
// one of its branches) is still open.
const std::uint8_t* skipClosedGroup(const std::uint8_t* code) {
  do {
    const int link = getLink(code + 1);
    if (link == 0) return nullptr;
    code += link;
  } while (*code == OP_ALT);
  return code + 1 + LINK_SIZE;
}

}  // namespace

// Tests the options at the item itself, so ^ after an inline switch to multiline no longer counts.
// The pattern \Aa|^b is anchored without multiline, \Aa|b is not.
bool regexIsAnchored(const std::uint8_t* code, int options) {
  return everyAlternativeStartsWith(code, options, [](const std::uint8_t* item, int ims) {
    switch (*item) {
      case OP_SOD:
      case OP_SOM:
        return true;
      case OP_CIRC:
        return (ims & REGEX_MULTILINE) == 0;
      default:
        return false;
    }
  });
}

bool regexStartsAtLineStart(const std::uint8_t* code, int options) {
  return everyAlternativeStartsWith(code, options, [](const std::uint8_t* item, int ims) {
    return *item == OP_CIRC;
  });
}

// Returns the byte each match must begin with, plus 0x100 when either case will do, or -1 when the
// alternatives give no common byte. For ab|ac both give 0x61. A caseless a gives 0x161, and next
// to a case-sensitive a it disagrees, so the result is -1.
int regexFindFirstUnit(const std::uint8_t* code, int options, bool utf8) {
  RegexWorkStack<GroupVisit> pending;
  pending.push({code, options & 0x7});
  int found = -1;
  while (!pending.empty()) {
    const GroupVisit visit = pending.pop();
    const std::uint8_t* alt = visit.group;
    do {
      int ims = visit.ims;
      const std::uint8_t* first = firstSignificant(alt + kOpLengths[*alt], &ims, true);
      const int op = *first;
      int unit = -1;
      if (op == OP_BRA || op == OP_CBRA || op == OP_ONCE || op == OP_ASSERT) {
        pending.push({first, ims});
      } else {
        const std::uint8_t* ch = nullptr;
        bool caseless = (ims & REGEX_CASELESS) != 0;
        if (op == OP_CHAR) {
          ch = first + 1;
          caseless = false;
        } else if (op == OP_CHARNC) {
          ch = first + 1;
          caseless = true;
        } else if (op == OP_PLUS || op == OP_MINPLUS || op == OP_POSPLUS) {
          ch = first + 1;
        } else if (op == OP_EXACT) {
          ch = first + 3;
        }
        // Anything else, such as a class or an optional item, fixes no single first byte, and one
        // such alternative settles the answer.
        if (ch == nullptr) return -1;
        unit = *ch;
        // Only single-unit letters fold; a UTF-8 lead byte or a character
        // without case matches exactly.
        if (caseless && !(utf8 && unit >= 0x80) &&
            regex_tables[kCaseFlipOffset + unit] != unit)
          unit = regex_tables[kLowerCaseOffset + unit] | 0x100;
        if (found < 0) found = unit;
        else if (found != unit) return -1;
      }
      alt += getLink(alt + 1);
    } while (*alt == OP_ALT);
  }
  return found;
}

// Counts characters, not bytes, for one branch whose opener or ALT is at code. Gives -1 when the
// length varies or cannot be told, and -2 when a single-byte item occurs in UTF-8 mode, where
// bytes and characters do not correspond.
int regexFixedLength(const std::uint8_t* code, const std::uint8_t* end, bool utf8) {
  // One open group: outerLength is what came before it, groupLength the length its branches must
  // share, -1 until the first branch ends.
  struct Level {
    int outerLength;
    int groupLength;
  };
  RegexWorkStack<Level> levels;
  const std::uint8_t* cc = code + 1 + LINK_SIZE;
  int length = 0;
  for (;;) {
    if (cc >= end) {
      if (levels.empty()) return length;
      return -1;
    }
    const int op = *cc;
    switch (op) {
      case OP_BRA:
      case OP_CBRA:
      case OP_ONCE:
        levels.push({length, -1});
        length = 0;
        cc += kOpLengths[op];
        break;
      case OP_ALT:
      case OP_KET:
      case OP_KETRMAX:
      case OP_KETRMIN:
      case OP_END: {
        // With no group open, this ends the branch being measured.
        if (levels.empty()) return length;
        Level& level = levels.top();
        // Trace a(?:bc|de)f: the group is pushed with outerLength 1; bc sets groupLength 2 at the
        // ALT, de agrees at the ket, length becomes 1 + 2 = 3, and f makes it 4. A branch of
        // another length gives -1.
        if (level.groupLength < 0) level.groupLength = length;
        else if (level.groupLength != length) return -1;
        if (op == OP_ALT) {
          length = 0;
          cc += 1 + LINK_SIZE;
          break;
        }
        if (op != OP_KET) return -1;
        length = level.outerLength + level.groupLength;
        levels.pop();
        cc += 1 + LINK_SIZE;
        break;
      }
      case OP_ASSERT:
      case OP_ASSERT_NOT:
      case OP_ASSERTBACK:
      case OP_ASSERTBACK_NOT:
        cc = skipGroup(cc);
        break;
      case OP_REVERSE:
      case OP_CREF:
      case OP_RREF:
      case OP_DEF:
      case OP_OPT:
      case OP_CALLOUT:
      case OP_SOD:
      case OP_SOM:
      case OP_SET_SOM:
      case OP_EOD:
      case OP_EODN:
      case OP_CIRC:
      case OP_DOLL:
      case OP_NOT_WORD_BOUNDARY:
      case OP_WORD_BOUNDARY:
      case OP_PRUNE:
      case OP_SKIP:
      case OP_THEN:
      case OP_COMMIT:
      case OP_FAIL:
      case OP_ACCEPT:
        cc += kOpLengths[op];
        break;
      case OP_CHAR:
      case OP_CHARNC:
      case OP_NOT:
        length++;
        cc += regexItemLength(cc, utf8);
        break;
      case OP_EXACT:
      case OP_NOTEXACT:
        length += get2(cc + 1);
        cc += regexItemLength(cc, utf8);
        break;
      case OP_TYPEEXACT:
        if (cc[3] == OP_ANYBYTE && utf8) return -2;
        // \R can take one character or the two of CRLF.
        if (cc[3] == OP_ANYNL) return -1;
        length += get2(cc + 1);
        cc += 4;
        break;
      case OP_ANYBYTE:
        if (utf8) return -2;
        [[fallthrough]];
      case OP_NOT_DIGIT:
      case OP_DIGIT:
      case OP_NOT_WHITESPACE:
      case OP_WHITESPACE:
      case OP_NOT_WORDCHAR:
      case OP_WORDCHAR:
      case OP_ANY:
      case OP_NOT_HSPACE:
      case OP_HSPACE:
      case OP_NOT_VSPACE:
      case OP_VSPACE:
        length++;
        cc++;
        break;
      case OP_CLASS:
      case OP_NCLASS:
      case OP_XCLASS: {
        cc += regexItemLength(cc, utf8);
        // A class closing the branch is the last code written: what lies
        // past `end` is unwritten or stale, not its repeat.
        if (cc >= end) {
          length++;
          break;
        }
        switch (*cc) {
          case OP_CRSTAR:
          case OP_CRMINSTAR:
          case OP_CRQUERY:
          case OP_CRMINQUERY:
          case OP_CRPLUS:
          case OP_CRMINPLUS:
            return -1;
          case OP_CRRANGE:
          case OP_CRMINRANGE:
            // A bounded repeat is fixed only when both limits agree: limits 2 and 2 add 2, limits
            // 2 and 3 give -1.
            if (get2(cc + 1) != get2(cc + 3)) return -1;
            length += get2(cc + 1);
            cc += 5;
            break;
          default:
            length++;
        }
        break;
      }
      default:
        return -1;  // repeats, back-references, recursion, \R, conditionals
    }
  }
}

// Walks one branch from code, which points past the opener's header. An item that must consume
// something gives false; reaching the end of the branch or endcode gives true. So a*b? gives true
// and a*b+ false, at the plus. The caller must look at stackExhausted before relying on the
// answer, since a failed stack check also returns true.
bool regex_branch_can_be_empty(const std::uint8_t* code, const std::uint8_t* endcode,
                               bool utf8, bool* stackExhausted) {
  if (!regexStackCheck()) {
    *stackExhausted = true;
    return true;
  }
  while (code < endcode) {
    const int op = *code;
    // An open group (no link yet) holds the point asked about.
    if (isAssertion(op) || op == OP_SBRA || op == OP_SCBRA || op == OP_SCOND) {
      // Assertions consume nothing, and the S forms are taken as able to match empty, so both are
      // stepped over without looking inside.
      code = skipClosedGroup(code);
      if (code == nullptr) return true;
      continue;
    }
    if (op == OP_BRAZERO || op == OP_BRAMINZERO) {
      // The marker in front makes the group optional, so its contents do not matter; code + 1 is
      // the group's opener.
      code = skipClosedGroup(code + 1);
      if (code == nullptr) return true;
      continue;
    }
    if (isGroupOpener(op)) {
      if (getLink(code + 1) == 0) return true;
      bool emptyBranch = false;
      const std::uint8_t* alt = code;
      do {
        // One empty branch is enough, but the loop goes on along the links to find the ket, or a
        // zero link.
        if (!emptyBranch &&
            regex_branch_can_be_empty(alt + kOpLengths[*alt], endcode, utf8, stackExhausted))
          emptyBranch = true;
        if (*stackExhausted) return true;
        // A branch still being compiled has no link yet: the point asked
        // about lies inside it.
        if (getLink(alt + 1) == 0) return true;
        alt += getLink(alt + 1);
      } while (*alt == OP_ALT);
      if (!emptyBranch) return false;
      code = alt + 1 + LINK_SIZE;
      continue;
    }
    switch (op) {
      case OP_ALT:
      case OP_KET:
      case OP_KETRMAX:
      case OP_KETRMIN:
      case OP_END:
        return true;
      case OP_NOT_DIGIT: case OP_DIGIT: case OP_NOT_WHITESPACE: case OP_WHITESPACE:
      case OP_NOT_WORDCHAR: case OP_WORDCHAR: case OP_ANY: case OP_ANYBYTE: case OP_ANYNL:
      case OP_NOT_HSPACE: case OP_HSPACE: case OP_NOT_VSPACE: case OP_VSPACE:
      case OP_CHAR: case OP_CHARNC: case OP_NOT:
      case OP_PLUS: case OP_MINPLUS: case OP_POSPLUS: case OP_EXACT:
      case OP_NOTPLUS: case OP_NOTMINPLUS: case OP_NOTPOSPLUS: case OP_NOTEXACT:
      case OP_TYPEPLUS: case OP_TYPEMINPLUS: case OP_TYPEPOSPLUS: case OP_TYPEEXACT:
        return false;
      case OP_CLASS:
      case OP_NCLASS:
      case OP_XCLASS: {
        const std::uint8_t* after = code + regexItemLength(code, utf8);
        if (after >= endcode) return false;  // no repeat written yet
        switch (*after) {
          case OP_CRSTAR: case OP_CRMINSTAR: case OP_CRQUERY: case OP_CRMINQUERY:
            code = after + 1;
            continue;
          case OP_CRRANGE: case OP_CRMINRANGE:
            if (get2(after + 1) > 0) return false;
            code = after + 5;
            continue;
          default:
            return false;
        }
      }
      // Items not listed above, stars and zero-width tests among them, do not settle the question.
      // The walk goes on, which at worst reports an empty match that cannot occur.
      default:
        code += regexItemLength(code, utf8);
    }
  }
  return true;
}

// Opener lengths cover only the header, so this linear walk enters nested groups too; code must
// stand on the first byte of an item. The two-byte group number follows the link. With duplicate
// numbers the first opener in code order wins, and nullptr means none was found.
const std::uint8_t* regexFindGroup(const std::uint8_t* code, const std::uint8_t* end, int number,
                                   bool utf8) {
  while (code < end && *code != OP_END) {
    if ((*code == OP_CBRA || *code == OP_SCBRA) && get2(code + 1 + LINK_SIZE) == number)
      return code;
    code += regexItemLength(code, utf8);
  }
  return nullptr;
}

namespace {

// One bit per byte value, low bit first: 0x41 is 65, so bit 1 of set[8].
void addByte(std::uint8_t* set, int b) { set[b / 8] |= std::uint8_t(1 << (b % 8)); }

// Adds every first byte a subject character accepted by `accepts` may have.
// In UTF-8 mode every lead byte of a multi-byte character is added: a
// superset is always safe.
template <typename Accept>
void addBytesWhere(std::uint8_t* set, bool utf8, Accept accepts) {
  for (int b = 0; b < 256; ++b) {
    if (utf8 && b >= 0x80) {
      // 0x80 to 0xBF only continue a character, so no character begins there.
      if (b >= 0xC0) addByte(set, b);
      continue;
    }
    if (accepts(b)) addByte(set, b);
  }
}

// Judges a single byte; in UTF-8 mode addBytesWhere asks only about bytes below 0x80. For \R the
// vertical spaces do, because CRLF begins with CR, one of them.
bool typeAccepts(int type, int b, const std::uint8_t* ctypes) {
  switch (type) {
    case OP_DIGIT: return (ctypes[b] & kCtypeDigit) != 0;
    case OP_NOT_DIGIT: return (ctypes[b] & kCtypeDigit) == 0;
    case OP_WHITESPACE: return (ctypes[b] & kCtypeSpace) != 0;
    case OP_NOT_WHITESPACE: return (ctypes[b] & kCtypeSpace) == 0;
    case OP_WORDCHAR: return (ctypes[b] & kCtypeWord) != 0;
    case OP_NOT_WORDCHAR: return (ctypes[b] & kCtypeWord) == 0;
    case OP_HSPACE: return regexIsHorizontalSpace(std::uint32_t(b));
    case OP_NOT_HSPACE: return !regexIsHorizontalSpace(std::uint32_t(b));
    case OP_VSPACE:
    case OP_ANYNL: return regexIsVerticalSpace(std::uint32_t(b));
    case OP_NOT_VSPACE: return !regexIsVerticalSpace(std::uint32_t(b));
    default: return true;  // ANY, ANYBYTE: a superset is fine
  }
}

}  // namespace

// Collects the bytes a match can begin with into a 32-byte bitmap. True only when every
// alternative, nested ones included, contributed; on false the set may be partly filled and must
// not be used. For ab|\d the map holds a and the digits.
bool regexStartSet(const std::uint8_t* code, int options, bool utf8, const std::uint8_t* tables,
                   std::uint8_t set[32]) {
  const std::uint8_t* ctypes = tables + kCtypesOffset;
  const std::uint8_t* fcc = tables + kCaseFlipOffset;
  for (int i = 0; i < 32; ++i) set[i] = 0;
  RegexWorkStack<GroupVisit> pending;
  pending.push({code, options & 0x7});
  while (!pending.empty()) {
    const GroupVisit visit = pending.pop();
    const std::uint8_t* alt = visit.group;
    do {
      int ims = visit.ims;
      const std::uint8_t* cc = alt + kOpLengths[*alt];
      // Step over what consumes nothing.
      for (bool skipping = true; skipping;) {
        switch (*cc) {
          case OP_OPT: ims = cc[1]; cc += 2; break;
          // Stepping over these conditions ignores what they demand, which can only make the set
          // larger than needed.
          case OP_CALLOUT: case OP_SET_SOM: case OP_CIRC: case OP_SOD: case OP_SOM:
          case OP_WORD_BOUNDARY: case OP_NOT_WORD_BOUNDARY:
            cc += kOpLengths[*cc];
            break;
          case OP_ASSERT: case OP_ASSERT_NOT: case OP_ASSERTBACK: case OP_ASSERTBACK_NOT:
            cc = skipGroup(cc);
            break;
          default:
            skipping = false;
        }
      }
      const int op = *cc;
      switch (op) {
        case OP_BRA: case OP_CBRA: case OP_ONCE:
          pending.push({cc, ims});
          break;
        case OP_CHAR: case OP_CHARNC: case OP_PLUS: case OP_MINPLUS: case OP_POSPLUS:
        case OP_EXACT: {
          const int c = op == OP_EXACT ? cc[3] : cc[1];
          addByte(set, c);
          const bool caseless = op == OP_CHARNC || (op != OP_CHAR && (ims & REGEX_CASELESS));
          // Both cases go in: for a, 0x61 and 0x41. A UTF-8 lead byte is no letter and has nothing
          // to flip.
          if (caseless && !(utf8 && c >= 0x80)) addByte(set, fcc[c]);
          break;
        }
        case OP_NOT: case OP_NOTPLUS: case OP_NOTMINPLUS: case OP_NOTPOSPLUS: case OP_NOTEXACT: {
          const int c = op == OP_NOTEXACT ? cc[3] : cc[1];
          const bool caseless = (ims & REGEX_CASELESS) != 0;
          addBytesWhere(set, utf8, [&](int b) {
            return b != c && !(caseless && fcc[c] == b);
          });
          break;
        }
        case OP_NOT_DIGIT: case OP_DIGIT: case OP_NOT_WHITESPACE: case OP_WHITESPACE:
        case OP_NOT_WORDCHAR: case OP_WORDCHAR: case OP_ANY: case OP_ANYBYTE: case OP_ANYNL:
        case OP_NOT_HSPACE: case OP_HSPACE: case OP_NOT_VSPACE: case OP_VSPACE:
        case OP_TYPEPLUS: case OP_TYPEMINPLUS: case OP_TYPEPOSPLUS: case OP_TYPEEXACT: {
          // Repeats name their type in the following byte, or at cc[3] after the count. The
          // comparison relies on the simple types being numbered below OP_TYPEPLUS.
          int type = op;
          if (op == OP_TYPEEXACT) type = cc[3];
          else if (op >= OP_TYPEPLUS) type = cc[1];
          // A single-byte item can begin at any byte, even 0x80 to 0xBF, which addBytesWhere
          // leaves out in UTF-8 mode.
          if (type == OP_ANYBYTE) {
            for (int i = 0; i < 32; ++i) set[i] = 0xFF;
            break;
          }
          addBytesWhere(set, utf8, [&](int b) { return typeAccepts(type, b, ctypes); });
          break;
        }
        case OP_CLASS: case OP_NCLASS: case OP_XCLASS: {
          const std::uint8_t* after = cc + regexItemLength(cc, utf8);
          // If the class may match zero times, a match could begin with the next item, whose bytes
          // are not in the map.
          const int repeat = *after;
          if (repeat == OP_CRSTAR || repeat == OP_CRMINSTAR || repeat == OP_CRQUERY ||
              repeat == OP_CRMINQUERY ||
              ((repeat == OP_CRRANGE || repeat == OP_CRMINRANGE) && get2(after + 1) == 0))
            return false;
          if (op == OP_XCLASS) {
            const bool hasMap = (cc[1 + LINK_SIZE] & XCL_MAP) != 0;
            const bool negated = (cc[1 + LINK_SIZE] & XCL_NOT) != 0;
            const std::uint8_t* map = cc + 2 + LINK_SIZE;
            // Passing true adds all lead bytes, so characters beyond the map need no lookup. A
            // negated class also takes every byte below 0x80 without consulting the map.
            addBytesWhere(set, true, [&](int b) {
              return negated || (hasMap && (map[b / 8] & (1 << (b % 8))) != 0);
            });
          } else {
            const std::uint8_t* map = cc + 1;
            addBytesWhere(set, utf8, [&](int b) { return (map[b / 8] & (1 << (b % 8))) != 0; });
          }
          break;
        }
        default:
          return false;  // optional, empty or unknown first item
      }
      alt += getLink(alt + 1);
    } while (*alt == OP_ALT);
  }
  return true;
}

// True when the whole pattern is one plain group whose alternatives are nonempty strings of
// literal characters: cat|dog qualifies, cat|do+g does not, nor does a pattern with a capturing
// group inside.
bool regexPlainCharacterBranches(const std::uint8_t* code, bool utf8) {
  if (*code != OP_BRA) return false;
  const std::uint8_t* branch = code;
  do {
    const std::uint8_t* item = branch + 1 + LINK_SIZE;
    const std::uint8_t* const next = branch + getLink(branch + 1);
    if (item == next) return false;  // an empty branch
    while (item < next) {
      if (*item != OP_CHAR && *item != OP_CHARNC) return false;
      item += 2 + (utf8 ? utf8ExtraBytes(item[1]) : 0);
    }
    if (item != next) return false;
    branch = next;
  } while (*branch == OP_ALT);
  // END right behind the ket shows that nothing follows the outer group.
  return *branch == OP_KET && branch[1 + LINK_SIZE] == OP_END;
}
