/*
 * Reads and writes registry text files (the .reg export format) into and out of a CTree whose
 * entries are keyed by folded paths. ParseRegText decodes UTF-16LE or UTF-8 text, needs a header
 * line first, and then reads key lines and value lines, joining hex data that runs over lines
 * ending in a backslash. Keys go into a local tree together with their missing ancestors, and they
 * are merged into the caller's tree only after the whole text has parsed, so a file that fails
 * adds nothing. WriteRegText writes back the keys whose volatile flag matches, in the same format.
 * Folding changes only ASCII letters, so names compare case-insensitively for ASCII only.
 */
#include "platform/registry/RegFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/Utf16.h"
#include "platform/registry/Registry.h"

namespace platform::regfile {

namespace {

std::string_view AsBytes(const std::vector<std::uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";
// Takes the place of a backslash in folded paths; it is one byte, so a folded path has the same
// length and positions as its original.
constexpr char kFoldedSeparator = '\x01';

// Dropping '\r' lets CRLF lines read exactly like LF lines.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most 8 digits, so "ffffffff" is the largest value and the 32-bit result cannot overflow; on
// failure *value is left untouched.
bool ParseHexNumber(std::string_view s, std::uint32_t* value) {
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    const int d = Hex(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

// "41,00,42" (possibly empty) into bytes.
bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>& out) {
  s = TrimRight(TrimLeft(s));
  if (s.empty()) return true;
  while (true) {
    s = TrimLeft(s);
    if (s.size() < 2 || Hex(s[0]) < 0 || Hex(s[1]) < 0) return false;
    out.push_back(static_cast<std::uint8_t>(Hex(s[0]) * 16 + Hex(s[1])));
    s = TrimLeft(s.substr(2));
    if (s.empty()) return true;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
}

// A quoted text starting at s[0] == '"'; the rest after the closing quote goes to rest.
bool ParseQuoted(std::string_view s, std::string& text, std::string_view& rest) {
  text.clear();
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      text += s[++i];
    } else {
      text += c;
    }
  }
  return false;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// UTF-16LE data that can be written as a quoted text: one terminating null, no other control
// characters than tab, surrogates paired. The text goes to utf8.
bool StringDataAsText(const std::vector<std::uint8_t>& data, std::string& utf8) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::u16string units = Utf16FromBytes(AsBytes(data), true);
  // An inner null is caught by the control-character check below, so exactly one terminator is
  // accepted.
  if (units.back() != 0) return false;
  units.pop_back();
  if (HasLoneSurrogate(units)) return false;
  for (const char16_t u : units) {
    if (u < 0x20 && u != '\t') return false;
  }
  utf8 = Utf16ToUtf8(units);
  return true;
}

std::vector<std::uint8_t> TextAsStringData(std::string_view utf8) { return StringData(Utf8ToUtf16(utf8)); }

// Adds path and every key above it that is missing, from the key upwards until one is there
// already: each key is made once, so a file costs what its text is long (a file writes the whole
// path of every key).
void AddWithAncestors(CTree& tree, const std::string& path, bool isVolatile) {
  // Example: for "A\B\C" it tries "a\x01b\x01c", then "a\x01b", then "a", and stops at the first
  // that was already there; a top-level path never adds the empty root.
  const std::string folded = FoldPath(path);  // folding keeps positions: a prefix folds to a prefix
  std::size_t end = path.size();
  while (true) {
    auto [it, added] = tree.try_emplace(folded.substr(0, end));
    if (!added || end == 0) return;
    it->second.m_path = path.substr(0, end);
    it->second.m_volatile = isVolatile;
    // Searching from end - 1 finds the separator in front of the last remaining component.
    const std::size_t separator = path.rfind('\\', end - 1);
    if (separator == std::string::npos) return;
    end = separator;
  }
}

// The empty path is the hive's root; a doubled, leading or trailing backslash gives an empty
// component, which ValidKeyName rejects.
bool ValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    if (!ValidKeyName(path.substr(start, end == std::string_view::npos ? path.npos : end - start)))
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

// UTF-16LE units followed by two zero bytes as the terminator.
std::vector<std::uint8_t> StringData(std::u16string_view text) {
  const std::string bytes = Utf16ToBytes(text, true);
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::string FoldPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '\\')
      c = kFoldedSeparator;
  }
  return out;
}

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Tab is the only control character allowed; DEL is rejected too.
bool IsCleanUtf8(std::string_view text) {
  return IsUtf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
           return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
         });
}

bool ValidKeyName(std::string_view name) {
  // No character takes more than 4 UTF-8 bytes, so a longer name cannot fit; tab is rejected here
  // although IsCleanUtf8 allows it.
  if (name.empty() || name.size() > kMaxKeyNameChars * 4 || !IsCleanUtf8(name) ||
      name.find('\t') != name.npos) {
    return false;
  }
  // UTF-16 units: one per character, two for a character of four bytes.
  std::size_t units = 0;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    // Counts lead bytes only; a four-byte lead stands for a surrogate pair. Example: "a" plus one
    // four-byte character gives 3 units.
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return units <= kMaxKeyNameChars;
}

// Example: "A\B" is depth 2, the empty root 0.
std::size_t KeyDepth(std::string_view path) {
  if (path.empty()) return 0;
  std::size_t depth = 1;
  for (char c : path) depth += c == '\\';
  return depth;
}

bool ParseRegText(std::string_view text, bool isVolatile, CTree& tree, std::string& error,
                  std::string_view root) {
  std::string converted;
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    // UTF-16LE, as files exported on the other platform are.
    if (text.size() % 2 != 0) {
      error = "the UTF-16 text ends in the middle of a character";
      return false;
    }
    converted = Utf16ToUtf8(Utf16FromBytes(text.substr(2), true));
    text = converted;
  } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  if (text.empty()) {
    error = "the file is empty (no header line)";
    return false;
  }
  // Requiring the final newline also makes every find('\n') below succeed, since each starts
  // before the last byte.
  if (text.back() != '\n') {
    error = "the file ends in the middle of a line (cut short?)";
    return false;
  }

  CTree added;
  CKey* current = nullptr;
  std::unordered_map<std::string, std::size_t> currentNames;  // folded value names of current
  bool headerSeen = false;
  std::size_t lineNo = 0;
  std::size_t pos = 0;
  // Returns false, so "return fail(...)" reports and stops; a joined value reports its first
  // physical line.
  auto fail = [&](std::size_t line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    const std::size_t firstLine = lineNo;
    std::string line(TrimRight(raw));
    // Hex data goes on over lines that end with a backslash.
    const std::string_view head = TrimLeft(line);
    // line.back() below is safe because a value line is never empty; only hex data is joined.
    const bool valueLine = !head.empty() && (head.front() == '"' || head.front() == '@');
    while (valueLine && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      if (pos >= text.size()) return fail(firstLine, "the value's data is cut short");
      end = text.find('\n', pos);
      line.pop_back();
      // Trimming both sides removes the two-space indent that WriteRegText puts on continuation
      // lines.
      line += TrimLeft(TrimRight(text.substr(pos, end - pos)));
      pos = end + 1;
      ++lineNo;
    }
    const std::string_view l = TrimLeft(line);
    if (l.empty() || l.front() == ';') continue;
    if (!headerSeen) {
      // kOldHeader is also accepted as the first line that is not blank and not a comment.
      if (l != kHeader && l != kOldHeader) return fail(firstLine, "not a registry file (no header line)");
      headerSeen = true;
      continue;
    }
    if (l.front() == '[') {
      if (l.back() != ']') return fail(firstLine, "a key line without its closing ']'");
      std::string_view path = l.substr(1, l.size() - 2);
      if (!path.empty() && path.front() == '-') return fail(firstLine, "key deletions are not supported");
      std::string rel;
      // The root must match (ASCII case-insensitively) and be followed by the end or a backslash.
      // Example: [HKEY_CLASSES_ROOT\.txt] gives rel "Software\Classes\.txt", and [root] alone
      // gives "", the hive's root.
      auto underRoot = [&](std::string_view root, std::string_view base) {
        if (path.size() < root.size() || FoldName(path.substr(0, root.size())) != FoldName(root))
          return false;
        std::string_view rest = path.substr(root.size());
        if (!rest.empty() && rest.front() != '\\') return false;
        if (!rest.empty()) rest.remove_prefix(1);
        rel = std::string(base);
        if (!rest.empty()) rel += (rel.empty() ? "" : "\\") + std::string(rest);
        return true;
      };
      if (!underRoot(root, "") && !underRoot(kClassesRoot, "Software\\Classes")) {
        return fail(firstLine, "a key outside " + std::string(root) + " and HKEY_CLASSES_ROOT");
      }
      if (KeyDepth(rel) > kMaxKeyDepth) return fail(firstLine, "a key deeper than 512 levels");
      if (!ValidKeyPath(rel)) return fail(firstLine, "a malformed key name");
      AddWithAncestors(added, rel, isVolatile);
      // AddWithAncestors has just made this entry, so the lookup finds it instead of creating it.
      current = &added[FoldPath(rel)];
      // Rebuilt from the key's existing values, so a key that appears twice in the file goes on
      // merging into the same value list.
      currentNames.clear();
      for (std::size_t i = 0; i < current->m_values.size(); ++i)
        currentNames.emplace(FoldName(current->m_values[i].m_name), i);
      continue;
    }
    if (!current) return fail(firstLine, "a value before the first key");
    CValue value;
    std::string_view rest;
    // '@' names the default value, whose name is empty.
    if (l.front() == '@') {
      rest = l.substr(1);
    } else if (l.front() == '"') {
      if (!ParseQuoted(l, value.m_name, rest)) return fail(firstLine, "an unterminated value name");
      if (!IsCleanUtf8(value.m_name)) return fail(firstLine, "a value name that is not clean UTF-8");
    } else {
      return fail(firstLine, "neither a key nor a value");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return fail(firstLine, "a value without '='");
    rest = TrimLeft(rest.substr(1));
    if (!rest.empty() && rest.front() == '"') {
      std::string data;
      std::string_view after;
      if (!ParseQuoted(rest, data, after)) return fail(firstLine, "an unterminated text value");
      if (!TrimLeft(after).empty()) return fail(firstLine, "text after the value's closing quote");
      if (!IsCleanUtf8(data)) return fail(firstLine, "a text value that is not clean UTF-8");
      value.m_type = REG_SZ;
      value.m_data = TextAsStringData(data);
    } else if (rest.substr(0, 6) == "dword:") {
      std::uint32_t v = 0;
      if (!ParseHexNumber(rest.substr(6), &v)) return fail(firstLine, "a malformed dword value");
      value.m_type = REG_DWORD;
      // Little-endian. Example: dword:00000102 gives 02 01 00 00.
      value.m_data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    } else if (rest.substr(0, 4) == "hex:") {
      value.m_type = REG_BINARY;
      if (!ParseHexBytes(rest.substr(4), value.m_data)) return fail(firstLine, "malformed hex data");
    } else if (rest.substr(0, 4) == "hex(") {
      // The type number is hex. Example: "hex(b):" gives type 11.
      const std::size_t close = rest.find("):");
      std::uint32_t type = 0;
      if (close == rest.npos || !ParseHexNumber(rest.substr(4, close - 4), &type)) {
        return fail(firstLine, "a malformed hex(type) value");
      }
      value.m_type = type;
      if (!ParseHexBytes(rest.substr(close + 2), value.m_data)) return fail(firstLine, "malformed hex data");
    } else if (rest == "-") {
      return fail(firstLine, "value deletions are not supported");
    } else {
      return fail(firstLine, "a value of unknown form");
    }
    // A later value of the same name replaces the earlier one; the index keeps this linear.
    auto [slot, added] = currentNames.emplace(FoldName(value.m_name), current->m_values.size());
    if (added) {
      current->m_values.push_back(std::move(value));
    } else {
      current->m_values[slot->second] = std::move(value);
    }
  }
  if (!headerSeen) {
    error = "not a registry file (no header line)";
    return false;
  }
  // emplace leaves a key already in tree as it is. The root's values are taken only from a
  // persistent file, and only when the root has none yet.
  for (auto& [folded, key] : added) {
    if (folded.empty()) {
      // The hive's root: its values belong to the persistent file only.
      auto& root = tree[folded];
      if (!isVolatile && root.m_values.empty()) root.m_values = std::move(key.m_values);
      continue;
    }
    tree.emplace(folded, std::move(key));
  }
  return true;
}

std::string WriteRegText(const CTree& tree, bool isVolatile, std::string_view root) {
  std::string out(kHeader);
  out += "\n\n";
  for (const auto& [folded, key] : tree) {
    // The root is written only to persistent text and only when it has values; every other key is
    // written only when its volatile flag matches isVolatile.
    if (folded.empty() ? (isVolatile || key.m_values.empty()) : key.m_volatile != isVolatile) continue;
    out += "[";
    out += root;
    if (!key.m_path.empty()) {
      out += '\\';
      out += key.m_path;
    }
    out += "]\n";
    for (const auto& v : key.m_values) {
      std::string line = v.m_name.empty() ? "@=" : Quote(v.m_name) + "=";
      std::string text;
      // A REG_SZ value that would not round-trip as text falls through to the hex(type) form.
      if (v.m_type == REG_SZ && StringDataAsText(v.m_data, text)) {
        line += Quote(text);
      } else if (v.m_type == REG_DWORD && v.m_data.size() == 4) {
        char hex[16];
        // The top byte is widened before the shift so that it never lands in the sign bit of an
        // int.
        std::snprintf(hex, sizeof hex, "dword:%08x",
                      static_cast<unsigned>(v.m_data[0] | (v.m_data[1] << 8) | (v.m_data[2] << 16) |
                                            (static_cast<std::uint32_t>(v.m_data[3]) << 24)));
        line += hex;
      } else {
        char prefix[24];
        if (v.m_type == REG_BINARY) {
          std::snprintf(prefix, sizeof prefix, "hex:");
        } else {
          std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(v.m_type));
        }
        line += prefix;
        for (std::size_t i = 0; i < v.m_data.size(); ++i) {
          char byte[4];
          std::snprintf(byte, sizeof byte, "%02x", v.m_data[i]);
          line += byte;
          if (i + 1 < v.m_data.size()) {
            line += ",";
            // Long data wraps as exports do: a backslash ends the line, the next is indented.
            const std::size_t lineStart = line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1;
            if (line.size() - lineStart > 76) line += "\\\n  ";
          }
        }
      }
      out += line;
      out += '\n';
    }
    // A blank line follows each key.
    out += "\n";
  }
  return out;
}

}  // namespace platform::regfile
