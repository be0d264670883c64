#include "detector/pattern_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>

namespace sv::detector {

size_t FlagsLength(std::string_view pattern) {
  return pattern.starts_with("(?im)") ? 5 : pattern.starts_with("(?i)") ? 4 : 0;
}

namespace {

// The end of the atom of pattern p that begins at i, before any
// quantifier.
size_t atomEnd(std::string_view p, size_t i) {
  if (p[i] == '\\') {
    i += 2;
  } else if (p[i] == '[') {
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;
    for (; j < p.size() && p[j] != ']'; ++j) {
      if (p[j] == '\\') ++j;
    }
    i = j + 1;
  } else if (p[i] == '(') {
    int depth = 0;
    size_t j = i;
    for (; j < p.size(); ++j) {
      if (p[j] == '\\') {
        ++j;
      } else if (p[j] == '[') {
        ++j;
        if (j < p.size() && p[j] == '^') ++j;
        if (j < p.size() && p[j] == ']') ++j;
        while (j < p.size() && p[j] != ']') j += p[j] == '\\' ? 2 : 1;
      } else if (p[j] == '(') {
        ++depth;
      } else if (p[j] == ')' && --depth == 0) {
        break;
      }
    }
    i = j + 1;
  } else {
    i += 1;
  }
  return std::min(i, p.size());
}

// The end of the part of p that begins at i: an atom and its quantifier.
size_t partEnd(std::string_view p, size_t i) {
  i = atomEnd(p, i);
  if (i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?')) {
    ++i;
  } else if (i < p.size() && p[i] == '{') {
    i = p.find('}', i) + 1;
  }
  if (i < p.size() && p[i] == '?') ++i;  // lazy
  return std::min(i, p.size());
}

struct First {
  ByteSet bytes{};
  bool nullable = true;  // may match empty, so what follows counts too
  bool unsure = false;
};

void addRange(ByteSet& set, unsigned lo, unsigned hi, bool fold) {
  for (unsigned c = lo; c <= hi && c < 256; ++c) {
    set[c] = true;
    if (fold && std::isalpha(static_cast<int>(c)) != 0 && c < 128) {
      set[static_cast<unsigned>(std::tolower(static_cast<int>(c)))] = true;
      set[static_cast<unsigned>(std::toupper(static_cast<int>(c)))] = true;
    }
  }
}

// The bytes of a class escape (\d, \s, \w) or a control character's
// (\n, \t, ...) into `set`; false for any other letter, which the caller
// treats as unsure.
bool addClassEscape(ByteSet& set, char e) {
  switch (e) {
    case 'n': set['\n'] = true; return true;
    case 't': set['\t'] = true; return true;
    case 'r': set['\r'] = true; return true;
    case 'f': set['\f'] = true; return true;
    case 'v': set['\v'] = true; return true;
    case 'd': addRange(set, '0', '9', false); return true;
    case 's':
      for (unsigned c : {'\t', '\n', '\v', '\f', '\r', ' '}) set[c] = true;
      return true;
    case 'w':
      addRange(set, '0', '9', false);
      addRange(set, 'A', 'Z', false);
      addRange(set, 'a', 'z', false);
      set['_'] = true;
      return true;
    default: return false;
  }
}

// The first bytes of the class [..] at p[i].
First classFirst(std::string_view p, size_t i, bool fold) {
  First f;
  f.nullable = false;
  size_t j = i + 1;
  bool negated = j < p.size() && p[j] == '^';
  if (negated) ++j;
  ByteSet set{};
  bool first = true;
  for (; j < p.size() && (p[j] != ']' || first); first = false) {
    unsigned c = static_cast<unsigned char>(p[j]);
    if (p[j] == '\\' && j + 1 < p.size()) {
      char e = p[j + 1];
      j += 2;
      if (std::isalnum(static_cast<unsigned char>(e)) != 0) {
        if (!addClassEscape(set, e)) f.unsure = true;
        continue;
      }
      c = static_cast<unsigned char>(e);
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      f.unsure = true;
      ++j;
      continue;
    } else {
      ++j;
    }
    if (c >= 0x80) {  // a character outside ASCII: any of its lead bytes
      addRange(set, 0x80, 0xFF, false);
      continue;
    }
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
      unsigned hi = static_cast<unsigned char>(p[j + 1]);
      j += 2;
      if (hi == '\\' || hi >= 0x80) {
        f.unsure = true;
        continue;
      }
      addRange(set, c, hi, fold);
      continue;
    }
    addRange(set, c, c, fold);
  }
  if (negated) {
    // Under (?i) the members were added in both cases, so both are left
    // out; a character outside ASCII leaves the others in.
    for (auto& b : set) b = !b;
    addRange(set, 0x80, 0xFF, false);
  }
  f.bytes = set;
  return f;
}

First firstOf(std::string_view p, bool fold);

// The first bytes of the atom at p[i], which ends at `atom`.
First atomFirst(std::string_view p, size_t i, size_t atom, bool fold) {
  First f;
  f.nullable = false;
  char c = p[i];
  if (c == '(') {
    size_t body = i + 1;
    if (body < atom && p[body] == '?') {
      if (p.substr(body, 2) != "?:") {
        f.unsure = true;  // flags set inside the pattern
        return f;
      }
      body += 2;
    }
    return firstOf(p.substr(body, atom - 1 - body), fold);
  }
  if (c == '[') return classFirst(p, i, fold);
  if (c == '^' || c == '$') {
    f.nullable = true;
    return f;
  }
  if (c == '.') {
    addRange(f.bytes, 0, 255, false);
    return f;
  }
  if (c == '\\') {
    char e = i + 1 < p.size() ? p[i + 1] : '\\';
    if (e == 'b' || e == 'B') {
      f.nullable = true;
    } else if (std::isalnum(static_cast<unsigned char>(e)) != 0) {
      if (!addClassEscape(f.bytes, e)) f.unsure = true;
    } else {
      addRange(f.bytes, static_cast<unsigned char>(e), static_cast<unsigned char>(e), fold);
    }
    return f;
  }
  addRange(f.bytes, static_cast<unsigned char>(c), static_cast<unsigned char>(c), fold);
  return f;
}

// The first bytes of a sequence of alternatives.
First firstOf(std::string_view p, bool fold) {
  First all;
  all.nullable = false;
  First seq;  // of the alternative being read
  auto endAlternative = [&] {
    for (size_t b = 0; b < 256; ++b) all.bytes[b] = all.bytes[b] || seq.bytes[b];
    all.nullable = all.nullable || seq.nullable;
    all.unsure = all.unsure || seq.unsure;
    seq = First{};
  };
  bool done = false;  // the alternative's first bytes are all known
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '|') {
      endAlternative();
      done = false;
      ++i;
      continue;
    }
    const size_t atom = atomEnd(p, i), end = partEnd(p, i);
    if (!done) {
      First f = atomFirst(p, i, atom, fold);
      const bool optional = atom < end && (p[atom] == '*' || p[atom] == '?' || p.substr(atom).starts_with("{0"));
      if (optional) f.nullable = true;
      for (size_t b = 0; b < 256; ++b) seq.bytes[b] = seq.bytes[b] || f.bytes[b];
      seq.unsure = seq.unsure || f.unsure;
      if (!f.nullable) {
        seq.nullable = false;
        done = true;
      }
    }
    i = end;
  }
  endAlternative();
  return all;
}

// The fewest bytes of a match of p that literal characters of p take:
// a class of at most ten bytes (digits, say) counts as one, other classes,
// `.` and class escapes count nothing, a group its cheapest alternative, a
// quantified atom its least count.
size_t literalWidth(std::string_view p) {
  size_t best = SIZE_MAX, sum = 0;
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '|') {
      best = std::min(best, sum);
      sum = 0;
      ++i;
      continue;
    }
    const size_t atom = atomEnd(p, i), end = partEnd(p, i);
    size_t width = 0;
    if (p[i] == '(') {
      size_t body = i + 1;
      if (body < atom && p[body] == '?') body = p.find(':', body) + 1;  // (?:...) and (?i:...)
      if (body < atom) width = literalWidth(p.substr(body, atom - 1 - body));
    } else if (p[i] == '\\') {
      width = i + 1 < p.size() && std::isalnum(static_cast<unsigned char>(p[i + 1])) == 0 ? 1 : 0;
    } else if (p[i] == '[') {
      First c = classFirst(p, i, false);
      width = !c.unsure && std::count(c.bytes.begin(), c.bytes.end(), true) <= 10 ? 1 : 0;
    } else if (p[i] != '.' && p[i] != '^' && p[i] != '$') {
      width = 1;
    }
    if (atom < end) {
      if (p[atom] == '*' || p[atom] == '?') width = 0;
      if (p[atom] == '{') {
        size_t least = 0;
        std::from_chars(p.data() + atom + 1, p.data() + end, least);
        width *= least;
      }
    }
    sum += width;
    i = end;
  }
  return std::min(best, sum);
}

}  // namespace

size_t PartEnd(std::string_view p, size_t i) { return partEnd(p, i); }
size_t LiteralWidth(std::string_view p) { return literalWidth(p); }

std::string_view BlankLead(std::string_view pattern) {
  std::string_view p = pattern.substr(FlagsLength(pattern));
  for (std::string_view lead : {R"(^\s*)", R"(\s*)"}) {
    if (p.starts_with(lead) && !p.substr(lead.size()).starts_with("?")) return p.substr(0, lead.size());
  }
  return {};
}

ByteSet FirstBytes(std::string_view pattern) {
  const size_t flags = FlagsLength(pattern);
  First f = firstOf(pattern.substr(flags), flags > 0);
  if (f.nullable || f.unsure) f.bytes.fill(true);
  return f.bytes;
}

bool MayCrossLines(std::string_view p) {
  // Escapes that match no line feed, inside a class or outside one.
  auto safeEscape = [](char e) {
    return e == 'S' || e == 'd' || e == 'w' || e == 'b' || e == 'B' ||
           !(std::isalnum(static_cast<unsigned char>(e)) != 0);
  };
  // A flag group that turns on (?s) lets `.` take a line feed.
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] != '(' || p[i + 1] != '?' || (i > 0 && p[i - 1] == '\\')) continue;
    size_t close = p.find_first_of(":)", i + 2);
    if (p.substr(i + 2, close - (i + 2)).find('s') != std::string_view::npos) return true;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size() || !safeEscape(p[i + 1])) return true;
      ++i;
      continue;
    }
    if (c == '\n') return true;
    if (c != '[') continue;
    // A class: a positive one matches a line feed only through an escape
    // such as \s or \n; a negated one unless it names \s or \n.
    bool negated = i + 1 < p.size() && p[i + 1] == '^';
    bool names_newline = false;
    bool risky = false;
    size_t j = i + (negated ? 2 : 1);
    if (j < p.size() && p[j] == ']') ++j;  // a leading ] is a member
    for (; j < p.size() && p[j] != ']'; ++j) {
      if (p[j] == '\\' && j + 1 < p.size()) {
        char e = p[++j];
        if (e == 's' || e == 'n') names_newline = true;
        else if (!safeEscape(e)) risky = true;
        continue;
      }
      if (p[j] == '\n') names_newline = true;
      if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') risky = true;  // [:space:] and such
      if (p[j] == '-' && j + 1 < p.size() && p[j + 1] != ']' && static_cast<unsigned char>(p[j - 1]) < '\n') {
        risky = true;  // a range that starts below the line feed
      }
    }
    if (j >= p.size()) return true;
    if (negated ? !names_newline : (names_newline || risky)) return true;
    i = j;
  }
  return false;
}

}  // namespace sv::detector
