#include "platform/profile/PrivateProfile.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/codepage/Utf16.h"
#include "platform/file/RegularFile.h"

namespace platform {
namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Gb18030 };

// Settings files are small; a larger one is no settings file.
constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;

struct Line {
  std::u16string text;
  enum Kind { Other, Section, Key } kind = Other;
  std::u16string name;   // section or key name, trimmed
  std::u16string value;  // key value, trimmed, quotes kept
  // As read: the line's bytes and its line end's. A line that the program has not changed is
  // written back with exactly these, even where they are not valid in the file's encoding.
  std::optional<std::string> raw;
  std::string rawEol;
};

struct ProfileFile {
  Encoding encoding = Encoding::Utf8;
  std::u16string eol = u"\n";
  bool endsWithEol = true;
  std::vector<Line> lines;
};

std::string FilePath(const char16_t* fileName) {
  std::u16string path = fileName;
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return Utf16ToUtf8(path);
}

std::string_view Bom(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16Le:
      return "\xFF\xFE";
    case Encoding::Utf16Be:
      return "\xFE\xFF";
    case Encoding::Utf8Bom:
      return "\xEF\xBB\xBF";
    default:
      return {};
  }
}

bool IsUtf16(Encoding encoding) { return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be; }

Encoding DetectEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return Encoding::Utf16Le;
  if (bytes.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
  if (bytes.starts_with("\xEF\xBB\xBF")) return Encoding::Utf8Bom;
  // Legacy files are in the Chinese system code page; GB18030 reads every GBK file.
  if (!IsUtf8(bytes) && Gb18030Available()) return Encoding::Gb18030;
  return Encoding::Utf8;
}

std::u16string DecodeText(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Gb18030) return Gb18030ToUtf16(bytes);
  std::u16string text =
      IsUtf16(encoding) ? Utf16FromBytes(bytes, encoding == Encoding::Utf16Le) : Utf8ToUtf16(bytes);
  // Each line is decoded on its own, and a byte-order mark at its start is taken as one.
  if (text.starts_with(u'\uFEFF')) text.erase(0, 1);
  return text;
}

// A surrogate without its other half is no character: it is written as '?'.
std::u16string WithoutLoneSurrogates(std::u16string_view text) {
  std::u16string out(text);
  for (std::size_t at = 0; at < out.size();) {
    if (IsSurrogate(NextCodePoint(out, at))) out[at - 1] = u'?';
  }
  return out;
}

std::string EncodeText(std::u16string_view text, Encoding encoding) {
  if (IsUtf16(encoding)) return Utf16ToBytes(text, encoding == Encoding::Utf16Le);
  if (encoding == Encoding::Gb18030) return Utf16ToGb18030(WithoutLoneSurrogates(text));
  return Utf16ToUtf8(WithoutLoneSurrogates(text));
}

// The blanks that trimming drops: white space and the Unicode space separators (U+3000, the
// ideographic space, among them).
bool IsBlank(char16_t c) {
  if (c == u' ' || (c >= u'\t' && c <= u'\r')) return true;
  if (c < 0x80) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string Trimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

Line ParseLine(const std::u16string& text) {
  Line line;
  line.text = text;
  const std::u16string trimmed = Trimmed(text);
  if (trimmed.empty()) return line;
  const std::u16string_view view = trimmed;
  if (view.front() == u'[') {
    const std::size_t close = view.find(u']');
    line.kind = Line::Section;
    line.name = Trimmed(close == view.npos ? view.substr(1) : view.substr(1, close - 1));
    return line;
  }
  line.kind = Line::Key;
  const std::size_t eq = view.find(u'=');
  if (eq == view.npos) {
    line.name = trimmed;
  } else {
    line.name = Trimmed(view.substr(0, eq));
    line.value = Trimmed(view.substr(eq + 1));
  }
  return line;
}

// Reads the file; a missing file reads as empty, an unreadable one (or one that is not a regular
// file) gives nothing. Lines are split on the bytes of the encoding's line feed, so that each keeps
// its own bytes.
std::optional<ProfileFile> Load(const std::string& path) {
  ProfileFile file;
  std::string bytes;
  if (const int error = ReadRegularFile(path, kMaxFileBytes, bytes); error != 0) {
    if (error == ENOENT) return file;
    return std::nullopt;
  }
  file.encoding = DetectEncoding(bytes);
  const std::string_view body = std::string_view(bytes).substr(Bom(file.encoding).size());
  if (body.empty()) return file;
  const std::size_t unit = IsUtf16(file.encoding) ? 2 : 1;
  const std::string lf = EncodeText(u"\n", file.encoding);
  const std::string cr = EncodeText(u"\r", file.encoding);
  std::size_t start = 0;
  file.endsWithEol = false;
  while (start < body.size()) {
    std::size_t end = start;
    while (end + unit <= body.size() && body.substr(end, unit) != lf) end += unit;
    if (end + unit > body.size()) end = body.size();  // the last line, or an odd byte at the end
    std::string_view content = body.substr(start, end - start);
    const bool hasEol = end < body.size();
    std::string lineEnd;
    if (hasEol) {
      lineEnd = lf;
      if (content.ends_with(cr) && content.size() % unit == 0) {
        content.remove_suffix(unit);
        lineEnd = cr + lf;
      }
    }
    Line line = ParseLine(DecodeText(content, file.encoding));
    line.raw = std::string(content);
    line.rawEol = std::move(lineEnd);
    file.lines.push_back(std::move(line));
    file.endsWithEol = hasEol;
    start = hasEol ? end + unit : end;
  }
  if (!file.lines.empty() && file.lines.front().rawEol.size() > lf.size()) file.eol = u"\r\n";
  return file;
}

bool Save(const std::string& path, const ProfileFile& file) {
  std::string bytes(Bom(file.encoding));
  const std::string eol = EncodeText(file.eol, file.encoding);
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const Line& line = file.lines[i];
    bytes += line.raw ? *line.raw : EncodeText(line.text, file.encoding);
    if (i + 1 < file.lines.size() || file.endsWithEol) bytes += line.rawEol.empty() ? eol : line.rawEol;
  }
  return ReplaceFile(path, bytes) == 0;
}

// Names compare by their case-folded characters, so that "Straße" and "STRASSE" stay different
// and a name matches in any letter case of any script.
std::u32string Folded(std::u16string_view name) {
  std::u32string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = NextCodePoint(name, at);
    folded += static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  }
  return folded;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return Folded(a) == Folded(b); }

// Index range [begin, end) of the first section called `name`, begin being its header;
// lines before any header form the section with the empty name.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const ProfileFile& file,
                                                               const std::u16string& name) {
  std::size_t begin = 0;
  bool inside = name.empty();
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    if (file.lines[i].kind != Line::Section) continue;
    if (inside) return std::make_pair(begin, i);
    if (SameName(file.lines[i].name, name)) {
      inside = true;
      begin = i;
    }
  }
  if (inside) return std::make_pair(begin, file.lines.size());
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const ProfileFile& file, std::pair<std::size_t, std::size_t> section,
                                   const std::u16string& key) {
  for (std::size_t i = section.first; i < section.second; ++i) {
    if (file.lines[i].kind == Line::Key && SameName(file.lines[i].name, key)) return i;
  }
  return std::nullopt;
}

std::u16string Unquote(const std::u16string& value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == u'"' || value.front() == u'\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::uint32_t CopyOut(std::u16string_view text, char16_t* returned, std::uint32_t size) {
  if (returned == nullptr || size == 0) return 0;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), size - 1));
  std::copy_n(text.data(), n, returned);
  returned[n] = u'\0';
  return n;
}

std::uint32_t CopyList(const std::vector<std::u16string>& names, char16_t* returned, std::uint32_t size) {
  if (returned == nullptr || size == 0) return 0;
  std::u16string all;
  for (const std::u16string& name : names) {
    all += name;
    all += u'\0';
  }
  if (static_cast<std::uint64_t>(all.size()) + 1 <= size) {
    std::copy_n(all.data(), all.size(), returned);
    returned[all.size()] = u'\0';
    return static_cast<std::uint32_t>(all.size());
  }
  if (size < 2) {
    returned[0] = u'\0';
    return 0;
  }
  // Too small: the last name is cut and followed by two terminators.
  std::copy_n(all.data(), size - 2, returned);
  returned[size - 2] = u'\0';
  returned[size - 1] = u'\0';
  return size - 2;
}

bool HasLineBreak(const char16_t* text) {
  if (text == nullptr) return false;
  for (; *text != u'\0'; ++text) {
    if (*text == u'\n' || *text == u'\r') return true;
  }
  return false;
}

}  // namespace

std::uint32_t GetPrivateProfileString(const char16_t* appName, const char16_t* keyName,
                                      const char16_t* defaultValue, char16_t* returned, std::uint32_t size,
                                      const char16_t* fileName) {
  std::optional<ProfileFile> file;
  if (fileName != nullptr && *fileName != u'\0') file = Load(FilePath(fileName));
  if (!file) file = ProfileFile{};

  if (appName == nullptr) {
    std::vector<std::u16string> names;
    for (const Line& line : file->lines) {
      if (line.kind == Line::Section) names.push_back(line.name);
    }
    return CopyList(names, returned, size);
  }
  const auto section = FindSection(*file, Trimmed(appName));
  if (keyName == nullptr) {
    std::vector<std::u16string> names;
    if (section) {
      for (std::size_t i = section->first; i < section->second; ++i) {
        if (file->lines[i].kind == Line::Key) names.push_back(file->lines[i].name);
      }
    }
    return CopyList(names, returned, size);
  }
  if (section) {
    if (const auto key = FindKey(*file, *section, Trimmed(keyName))) {
      return CopyOut(Unquote(file->lines[*key].value), returned, size);
    }
  }
  std::u16string_view fallback = defaultValue != nullptr ? defaultValue : u"";
  while (fallback.ends_with(u' ')) fallback.remove_suffix(1);
  return CopyOut(fallback, returned, size);
}

bool WritePrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* value,
                               const char16_t* fileName) {
  if (appName == nullptr || fileName == nullptr || *fileName == u'\0') return false;
  // A line break or a misplaced delimiter would write a different key or section than asked.
  if (HasLineBreak(appName) || HasLineBreak(keyName) || HasLineBreak(value)) return false;
  const std::u16string app = Trimmed(appName);
  if (app.find(u']') != app.npos) return false;
  const std::u16string key = keyName != nullptr ? Trimmed(keyName) : std::u16string();
  if (keyName != nullptr && (key.empty() || key.find(u'=') != key.npos || key.front() == u'[')) return false;

  const std::string path = FilePath(fileName);
  std::optional<ProfileFile> file = Load(path);
  if (!file) return false;
  const auto section = FindSection(*file, app);

  if (keyName == nullptr) {  // remove the whole section
    if (!section) return true;
    file->lines.erase(file->lines.begin() + static_cast<std::ptrdiff_t>(section->first),
                      file->lines.begin() + static_cast<std::ptrdiff_t>(section->second));
    return Save(path, *file);
  }

  std::optional<std::size_t> existing;
  if (section) existing = FindKey(*file, *section, key);
  if (value == nullptr) {  // remove the key
    if (!existing) return true;
    file->lines.erase(file->lines.begin() + static_cast<std::ptrdiff_t>(*existing));
    return Save(path, *file);
  }

  const std::u16string newValue = value;
  if (existing) {
    Line& line = file->lines[*existing];
    std::string lineEnd = std::move(line.rawEol);
    line = ParseLine(line.name + u'=' + newValue);
    line.rawEol = std::move(lineEnd);
  } else if (section) {
    // After the section's last non-blank line, so blank separators stay between sections.
    std::size_t at = section->second;
    while (at > section->first + 1 && Trimmed(file->lines[at - 1].text).empty()) --at;
    file->lines.insert(file->lines.begin() + static_cast<std::ptrdiff_t>(at),
                       ParseLine(key + u'=' + newValue));
  } else {
    file->lines.push_back(ParseLine(u'[' + app + u']'));
    file->lines.push_back(ParseLine(key + u'=' + newValue));
  }
  file->endsWithEol = true;
  return Save(path, *file);
}

}  // namespace platform
