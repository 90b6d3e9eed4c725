#include "mailshell/reading/regexp.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace zelk {
namespace {

// Opcodes of the node program; a node is the opcode, a 16-bit next offset (high byte
// first, 0 for none) and the operand.
enum : unsigned char {
  END = 0,
  BOL = 1,
  EOL = 2,
  ANY = 3,
  ANYOF = 4,
  ANYBUT = 5,
  BRANCH = 6,
  BACK = 7,
  EXACTLY = 8,
  NOTHING = 9,
  STAR = 10,
  PLUS = 11,
  OPEN = 20,
  CLOSE = 30,
};

constexpr unsigned char kCheckByte = 0x9C;
constexpr size_t kNodeSize = 3;
constexpr size_t kNone = static_cast<size_t>(-1);

// Atom properties while compiling.
constexpr int WORST = 0;
constexpr int HAS_WIDTH = 1;
constexpr int SIMPLE = 2;

constexpr const char kMeta[] = "^$.[()|?+*\\";

bool is_repeat(char c) { return c == '*' || c == '+' || c == '?'; }

void set_err(std::string* err, const char* why) {
  if (err) *err = why;
}

size_t node_next(const std::vector<unsigned char>& code, size_t p) {
  size_t off = (static_cast<size_t>(code[p + 1]) << 8) | code[p + 2];
  if (off == 0) return kNone;
  return code[p] == BACK ? p - off : p + off;
}

// Pass one runs with `code` null and only counts; pass two writes the same nodes.
struct Compiler {
  const char* parse;
  int npar = 1;
  size_t size = 0;
  std::vector<unsigned char>* code = nullptr;
  const char* error = nullptr;

  size_t fail(const char* why) {
    if (!error) error = why;
    return kNone;
  }

  void emit_byte(unsigned char b) {
    if (code)
      code->push_back(b);
    else
      ++size;
  }

  size_t emit_node(unsigned char op) {
    if (!code) {
      size += kNodeSize;
      return size;  // any position will do: nothing is linked in pass one
    }
    size_t at = code->size();
    code->insert(code->end(), {op, 0, 0});
    return at;
  }

  // Puts a node in front of the operand at `opnd`, which is the last thing written.
  void insert_node(unsigned char op, size_t opnd) {
    if (!code) {
      size += kNodeSize;
      return;
    }
    code->insert(code->begin() + static_cast<std::ptrdiff_t>(opnd), {op, 0, 0});
  }

  // Links the last node of the chain at `p` to `val`.
  void set_tail(size_t p, size_t val) {
    if (!code) return;
    std::vector<unsigned char>& c = *code;
    size_t scan = p;
    for (size_t next; (next = node_next(c, scan)) != kNone;) scan = next;
    size_t off = c[scan] == BACK ? scan - val : val - scan;
    c[scan + 1] = static_cast<unsigned char>(off >> 8);
    c[scan + 2] = static_cast<unsigned char>(off & 0xFF);
  }

  // set_tail on the operand of a BRANCH; nothing for other nodes.
  void set_operand_tail(size_t p, size_t val) {
    if (!code || p == kNone || (*code)[p] != BRANCH) return;
    set_tail(p + kNodeSize, val);
  }

  size_t parse_choice(bool paren, int* flagp) {
    *flagp = HAS_WIDTH;
    int parno = 0;
    size_t ret = kNone;
    if (paren) {
      if (npar >= kRegexpGroups) return fail("too many ()");
      parno = npar++;
      ret = emit_node(static_cast<unsigned char>(OPEN + parno));
    }
    int flags;
    for (;;) {
      size_t br = parse_branch(&flags);
      if (br == kNone) return kNone;
      if (ret != kNone)
        set_tail(ret, br);
      else
        ret = br;
      if (!(flags & HAS_WIDTH)) *flagp &= ~HAS_WIDTH;
      if (*parse != '|') break;
      ++parse;
    }
    size_t ender = emit_node(static_cast<unsigned char>(paren ? CLOSE + parno : END));
    set_tail(ret, ender);
    if (code)
      for (size_t br = ret; br != kNone; br = node_next(*code, br)) set_operand_tail(br, ender);
    if (paren) {
      if (*parse != ')') return fail("unmatched ()");
      ++parse;
    } else if (*parse != '\0') {
      return fail(*parse == ')' ? "unmatched ()" : "junk on end");
    }
    return ret;
  }

  size_t parse_branch(int* flagp) {
    *flagp = WORST;
    size_t ret = emit_node(BRANCH);
    size_t chain = kNone;
    while (*parse != '\0' && *parse != '|' && *parse != ')') {
      int flags;
      size_t latest = parse_piece(&flags);
      if (latest == kNone) return kNone;
      *flagp |= flags & HAS_WIDTH;
      if (chain != kNone) set_tail(chain, latest);
      chain = latest;
    }
    if (chain == kNone) emit_node(NOTHING);
    return ret;
  }

  size_t parse_piece(int* flagp) {
    int flags;
    size_t ret = parse_atom(&flags);
    if (ret == kNone) return kNone;
    char op = *parse;
    if (!is_repeat(op)) {
      *flagp = flags;
      return ret;
    }
    if (!(flags & HAS_WIDTH) && op != '?') return fail("*+ operand could be empty");
    *flagp = op != '+' ? WORST : (WORST | HAS_WIDTH);
    if (op == '*' && (flags & SIMPLE)) {
      insert_node(STAR, ret);
    } else if (op == '*') {
      // A choice of (the atom, then back to the choice) or nothing.
      insert_node(BRANCH, ret);
      set_operand_tail(ret, emit_node(BACK));
      set_operand_tail(ret, ret);
      set_tail(ret, emit_node(BRANCH));
      set_tail(ret, emit_node(NOTHING));
    } else if (op == '+' && (flags & SIMPLE)) {
      insert_node(PLUS, ret);
    } else if (op == '+') {
      // The atom, then a choice of (back to the atom) or nothing.
      size_t next = emit_node(BRANCH);
      set_tail(ret, next);
      set_tail(emit_node(BACK), ret);
      set_tail(next, emit_node(BRANCH));
      set_tail(ret, emit_node(NOTHING));
    } else {
      insert_node(BRANCH, ret);
      set_tail(ret, emit_node(BRANCH));
      size_t next = emit_node(NOTHING);
      set_tail(ret, next);
      set_operand_tail(ret, next);
    }
    ++parse;
    if (is_repeat(*parse)) return fail("nested *?+");
    return ret;
  }

  size_t parse_atom(int* flagp) {
    *flagp = WORST;
    size_t ret;
    switch (*parse++) {
      case '^':
        ret = emit_node(BOL);
        break;
      case '$':
        ret = emit_node(EOL);
        break;
      case '.':
        ret = emit_node(ANY);
        *flagp |= HAS_WIDTH | SIMPLE;
        break;
      case '[': {
        if (*parse == '^') {
          ret = emit_node(ANYBUT);
          ++parse;
        } else {
          ret = emit_node(ANYOF);
        }
        if (*parse == ']' || *parse == '-') emit_byte(static_cast<unsigned char>(*parse++));
        while (*parse != '\0' && *parse != ']') {
          if (*parse != '-') {
            emit_byte(static_cast<unsigned char>(*parse++));
            continue;
          }
          ++parse;
          if (*parse == ']' || *parse == '\0') {
            emit_byte('-');
            continue;
          }
          // The range's start is already in the list.
          int from = static_cast<unsigned char>(parse[-2]) + 1;
          int to = static_cast<unsigned char>(*parse);
          if (from > to + 1) return fail("invalid [] range");
          for (; from <= to; ++from) emit_byte(static_cast<unsigned char>(from));
          ++parse;
        }
        emit_byte(0);
        if (*parse != ']') return fail("unmatched []");
        ++parse;
        *flagp |= HAS_WIDTH | SIMPLE;
        break;
      }
      case '(': {
        int flags;
        ret = parse_choice(true, &flags);
        if (ret == kNone) return kNone;
        *flagp |= flags & HAS_WIDTH;
        break;
      }
      case '\0':
      case '|':
      case ')':
        // parse_branch stops before these.
        return fail("internal urp");
      case '?':
      case '+':
      case '*':
        return fail("?+* follows nothing");
      case '\\':
        if (*parse == '\0') return fail("trailing \\");
        ret = emit_node(EXACTLY);
        emit_byte(static_cast<unsigned char>(*parse++));
        emit_byte(0);
        *flagp |= HAS_WIDTH | SIMPLE;
        break;
      default: {
        --parse;
        size_t len = std::strcspn(parse, kMeta);
        if (len == 0) return fail("internal disaster");
        // "abc*" repeats only the c.
        if (len > 1 && is_repeat(parse[len])) --len;
        *flagp |= HAS_WIDTH;
        if (len == 1) *flagp |= SIMPLE;
        ret = emit_node(EXACTLY);
        for (; len > 0; --len) emit_byte(static_cast<unsigned char>(*parse++));
        emit_byte(0);
        break;
      }
    }
    return ret;
  }
};

void find_hints(Regexp* re) {
  const std::vector<unsigned char>& code = re->program;
  size_t scan = 1;
  if (code[node_next(code, scan)] != END) return;  // more than one alternative
  scan += kNodeSize;
  if (code[scan] == EXACTLY)
    re->first_char = static_cast<char>(code[scan + kNodeSize]);
  else if (code[scan] == BOL)
    re->anchored = true;
  // Not only for patterns that begin with a repetition: pick looks for this text in a
  // whole message before it tries any line.
  for (; scan != kNone; scan = node_next(code, scan)) {
    if (code[scan] != EXACTLY) continue;
    const char* s = reinterpret_cast<const char*>(&code[scan + kNodeSize]);
    size_t len = std::strlen(s);
    if (len >= re->required.size()) re->required = std::string_view(s, len);
  }
}

struct Matcher {
  const std::vector<unsigned char>& code;
  std::string_view text;
  Regexp* re;
  size_t pos = 0;
  long steps = 0;
  const char* error = nullptr;

  bool fail(const char* why) {
    if (!error) error = why;
    return false;
  }

  const char* operand(size_t p) const {
    return reinterpret_cast<const char*>(&code[p + kNodeSize]);
  }

  bool in_list(size_t p) const {
    if (pos >= text.size()) return false;
    const char* list = operand(p);
    bool member = std::memchr(list, text[pos], std::strlen(list)) != nullptr;
    return member == (code[p] == ANYOF);
  }

  // How many characters in a row from pos the simple node at p matches.
  size_t count_simple(size_t p) const {
    size_t n = 0;
    size_t left = text.size() - pos;
    switch (code[p]) {
      case ANY:
        return left;
      case EXACTLY: {
        char c = operand(p)[0];
        while (n < left && text[pos + n] == c) ++n;
        return n;
      }
      default: {
        const char* list = operand(p);
        size_t list_len = std::strlen(list);
        bool want = code[p] == ANYOF;
        while (n < left && (std::memchr(list, text[pos + n], list_len) != nullptr) == want) ++n;
        return n;
      }
    }
  }

  bool step() {
    if (++steps > kRegexpMaxSteps) return fail("too much backtracking");
    return true;
  }

  // The backtracking state lives on the heap, so that a group repeated over a long
  // text costs memory rather than the call stack.
  enum Kind : uint8_t { kAlternative, kStarTry, kStarStart, kOpenMark, kCloseMark };
  struct Frame {
    size_t pos;
    uint32_t node;
    Kind kind;
    uint8_t group;
  };
  std::vector<Frame> frames;

  bool push(Kind kind, size_t node, size_t at, int group = 0) {
    if (frames.size() >= kRegexpMaxFrames) return fail("out of space");
    frames.push_back(Frame{at, static_cast<uint32_t>(node), kind, static_cast<uint8_t>(group)});
    return true;
  }

  // An alternative that begins with text other than what lies at pos cannot match.
  bool may_start(size_t branch) const {
    size_t first = branch + kNodeSize;
    if (code[first] != EXACTLY) return true;
    return pos < text.size() && text[pos] == operand(first)[0];
  }

  // The next alternative of `branch` worth trying at pos, or kNone.
  size_t next_alternative(size_t branch) const {
    for (size_t b = node_next(code, branch); b != kNone && code[b] == BRANCH; b = node_next(code, b))
      if (may_start(b)) return b;
    return kNone;
  }

  // One count of a STAR or PLUS at `node` whose repetitions began at `save`, tried
  // with `count` repetitions and fewer; the node to go on with, or kNone for none left.
  size_t star_from(size_t node, size_t save, size_t count) {
    size_t next = node_next(code, node);
    size_t least = code[node] == STAR ? 0 : 1;
    int next_char = next != kNone && code[next] == EXACTLY ? static_cast<unsigned char>(operand(next)[0]) : -1;
    for (;; --count) {
      if (count < least) return kNone;
      pos = save + count;
      if (next_char < 0 || (pos < text.size() && static_cast<unsigned char>(text[pos]) == next_char)) {
        if (!push(kStarTry, node, pos)) return kNone;
        return next;
      }
      if (!step() || count == 0) return kNone;
    }
  }

  // Undoes the last choice and takes the next one: the node to go on with, or kNone
  // when no choice is left.
  size_t backtrack() {
    while (!frames.empty() && !error) {
      Frame f = frames.back();
      frames.pop_back();
      switch (f.kind) {
        case kAlternative: {
          pos = f.pos;  // where the branch began: the next alternative starts there too
          size_t alt = next_alternative(f.node);
          if (alt == kNone) break;
          if (next_alternative(alt) != kNone && !push(kAlternative, alt, f.pos)) return kNone;
          return alt + kNodeSize;
        }
        case kStarTry: {
          size_t save = frames.back().pos;  // its kStarStart
          size_t count = f.pos - save;
          if (!step() || count == 0) break;
          size_t next = star_from(f.node, save, count - 1);
          if (next != kNone) return next;
          break;
        }
        case kStarStart:
        case kOpenMark:
        case kCloseMark:
          break;
      }
    }
    return kNone;
  }

  // Runs the program from `scan` at pos; true when it reaches END.
  bool run(size_t scan) {
    frames.clear();
    for (;;) {
      if (scan == kNone) {
        if (error) return false;
        return fail("corrupted pointers");  // the chain ran out without reaching END
      }
      if (error || !step()) return false;
      if (scan + kNodeSize > code.size()) return fail("corrupted pointers");
      size_t next = node_next(code, scan);
      unsigned char op = code[scan];
      bool ok = true;
      switch (op) {
        case BOL:
          ok = pos == 0;
          break;
        case EOL:
          ok = pos == text.size();
          break;
        case ANY:
          ok = pos < text.size();
          pos += ok;
          break;
        case EXACTLY: {
          const char* s = operand(scan);
          size_t len = std::strlen(s);
          ok = text.size() - pos >= len && std::memcmp(text.data() + pos, s, len) == 0;
          if (ok) pos += len;
          break;
        }
        case ANYOF:
        case ANYBUT:
          ok = in_list(scan);
          pos += ok;
          break;
        case NOTHING:
        case BACK:
          break;
        case BRANCH: {
          if (next == kNone || code[next] != BRANCH) {
            next = scan + kNodeSize;  // one alternative: no choice to remember
            break;
          }
          size_t alt = may_start(scan) ? scan : next_alternative(scan);
          if (alt == kNone) {
            ok = false;
            break;
          }
          if (next_alternative(alt) != kNone && !push(kAlternative, alt, pos)) return false;
          next = alt + kNodeSize;
          break;
        }
        case STAR:
        case PLUS: {
          size_t count = count_simple(scan + kNodeSize);
          ok = count >= (op == STAR ? 0 : 1);
          if (!ok) break;  // most start positions of a pattern that begins with a PLUS
          if (!push(kStarStart, scan, pos)) return false;
          next = star_from(scan, pos, count);
          ok = next != kNone;
          break;
        }
        case END:
          set_marks();
          return true;
        default:
          if ((op > OPEN && op < OPEN + kRegexpGroups) || (op > CLOSE && op < CLOSE + kRegexpGroups)) {
            bool open = op < CLOSE;
            if (!push(open ? kOpenMark : kCloseMark, scan, pos, op - (open ? OPEN : CLOSE))) return false;
            break;
          }
          return fail("memory corruption");
      }
      if (error) return false;
      if (ok) {
        scan = next;
        continue;
      }
      scan = backtrack();
      if (scan == kNone) return false;
    }
  }

  // A group's position is that of its last pass on the path that matched.
  void set_marks() {
    for (size_t i = frames.size(); i-- > 0;) {
      const Frame& f = frames[i];
      if (f.kind != kOpenMark && f.kind != kCloseMark) continue;
      std::ptrdiff_t& mark = (f.kind == kOpenMark ? re->group_start : re->group_end)[f.group];
      if (mark == kNoPos) mark = static_cast<std::ptrdiff_t>(f.pos);
    }
  }

  bool try_at(size_t start) {
    re->group_start.fill(kNoPos);
    re->group_end.fill(kNoPos);
    pos = start;
    if (!run(1)) return false;
    re->group_start[0] = static_cast<std::ptrdiff_t>(start);
    re->group_end[0] = static_cast<std::ptrdiff_t>(pos);
    return true;
  }
};

}  // namespace

std::unique_ptr<Regexp> regexp_compile(const char* pattern, std::string* err) {
  if (!pattern) {
    set_err(err, "NULL argument");
    return nullptr;
  }
  Compiler pass;
  pass.parse = pattern;
  pass.emit_byte(kCheckByte);
  int flags;
  if (pass.parse_choice(false, &flags) == kNone) {
    set_err(err, pass.error);
    return nullptr;
  }
  if (pass.size >= kRegexpMaxProgram) {
    set_err(err, "regexp too big");
    return nullptr;
  }
  std::unique_ptr<Regexp> re(new (std::nothrow) Regexp);
  if (!re) {
    set_err(err, "out of space");
    return nullptr;
  }
  try {
    re->program.reserve(pass.size);
  } catch (const std::bad_alloc&) {
    set_err(err, "out of space");
    return nullptr;
  }
  re->group_start.fill(kNoPos);
  re->group_end.fill(kNoPos);

  Compiler write;
  write.parse = pattern;
  write.code = &re->program;
  write.emit_byte(kCheckByte);
  if (write.parse_choice(false, &flags) == kNone) {
    set_err(err, write.error);
    return nullptr;
  }
  find_hints(re.get());
  return re;
}

bool regexp_match(Regexp* re, std::string_view text, std::string* err) {
  if (!re || !text.data()) {
    set_err(err, "NULL parameter");
    return false;
  }
  if (re->program.empty() || re->program[0] != kCheckByte) {
    set_err(err, "corrupted program");
    return false;
  }
  if (!re->required.empty() && text.find(re->required) == std::string_view::npos) return false;

  Matcher m{re->program, text, re, 0, 0, nullptr, {}};
  bool found = false;
  if (re->anchored) {
    found = m.try_at(0);
  } else if (re->first_char != 0) {
    for (size_t at = text.find(re->first_char); at != std::string_view::npos && !m.error;
         at = text.find(re->first_char, at + 1))
      if ((found = m.try_at(at))) break;
  } else {
    for (size_t at = 0; at <= text.size() && !m.error; ++at)
      if ((found = m.try_at(at))) break;
  }
  if (m.error) {
    set_err(err, m.error);
    return false;
  }
  return found;
}

std::string_view regexp_group(const Regexp& re, int n, std::string_view text) {
  if (n < 0 || n >= kRegexpGroups) return {};
  std::ptrdiff_t s = re.group_start[static_cast<size_t>(n)];
  std::ptrdiff_t e = re.group_end[static_cast<size_t>(n)];
  if (s == kNoPos || e == kNoPos || e < s || static_cast<size_t>(e) > text.size()) return {};
  return text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
}

}  // namespace zelk
