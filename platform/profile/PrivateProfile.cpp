#include "platform/profile/PrivateProfile.h"

#include <QSaveFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/file/RegularFile.h"

namespace platform {
namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Gb18030 };

// Settings files are small; a larger one is no settings file.
constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;

struct Line {
  QString text;
  enum Kind { Other, Section, Key } kind = Other;
  QString name;   // section or key name, trimmed
  QString value;  // key value, trimmed, quotes kept
  // As read: the line's bytes and its line end's. A line that the program has not changed is
  // written back with exactly these, even where they are not valid in the file's encoding.
  std::optional<QByteArray> raw;
  QByteArray rawEol;
};

struct ProfileFile {
  Encoding encoding = Encoding::Utf8;
  QString eol = QStringLiteral("\n");
  bool endsWithEol = true;
  std::vector<Line> lines;
};

QString FilePath(const char16_t* fileName) {
  QString path = QString::fromUtf16(fileName);
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return path;
}

QByteArray Bom(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16Le:
      return QByteArray("\xFF\xFE", 2);
    case Encoding::Utf16Be:
      return QByteArray("\xFE\xFF", 2);
    case Encoding::Utf8Bom:
      return QByteArray("\xEF\xBB\xBF");
    default:
      return QByteArray();
  }
}

Encoding DetectEncoding(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE")) return Encoding::Utf16Le;
  if (bytes.startsWith("\xFE\xFF")) return Encoding::Utf16Be;
  if (bytes.startsWith("\xEF\xBB\xBF")) return Encoding::Utf8Bom;
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = utf8.decode(bytes);  // decoding happens on conversion to QString
  // Legacy files are in the Chinese system code page; GB18030 reads every GBK file.
  if (utf8.hasError() && QStringDecoder("GB18030").isValid()) return Encoding::Gb18030;
  return Encoding::Utf8;
}

QString DecodeText(QByteArrayView bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16Le:
      return QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
    case Encoding::Utf16Be:
      return QStringDecoder(QStringConverter::Utf16BE).decode(bytes);
    case Encoding::Gb18030:
      return QStringDecoder("GB18030").decode(bytes);
    default:
      return QString::fromUtf8(bytes);
  }
}

QByteArray EncodeText(const QString& text, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16Le:
      return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    case Encoding::Utf16Be:
      return QStringEncoder(QStringConverter::Utf16BE).encode(text);
    case Encoding::Gb18030: {
      QStringEncoder legacy("GB18030");
      if (legacy.isValid()) return legacy.encode(text);
      return text.toUtf8();
    }
    default:
      return text.toUtf8();
  }
}

Line ParseLine(const QString& text) {
  Line line;
  line.text = text;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return line;
  if (trimmed.startsWith(QLatin1Char('['))) {
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    line.kind = Line::Section;
    line.name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
    return line;
  }
  line.kind = Line::Key;
  const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
  if (eq < 0) {
    line.name = trimmed;
  } else {
    line.name = trimmed.left(eq).trimmed();
    line.value = trimmed.mid(eq + 1).trimmed();
  }
  return line;
}

// Reads the file; a missing file reads as empty, an unreadable one (or one that is not a regular
// file) gives nothing. Lines are split on the bytes of the encoding's line feed, so that each keeps
// its own bytes.
std::optional<ProfileFile> Load(const QString& path) {
  ProfileFile file;
  std::string content;
  if (const int error = ReadRegularFile(path.toStdString(), kMaxFileBytes, content); error != 0) {
    if (error == ENOENT) return file;
    return std::nullopt;
  }
  const QByteArray bytes = QByteArray::fromRawData(content.data(), qsizetype(content.size()));
  file.encoding = DetectEncoding(bytes);
  const QByteArrayView body = QByteArrayView(bytes).sliced(Bom(file.encoding).size());
  if (body.isEmpty()) return file;
  const qsizetype unit = file.encoding == Encoding::Utf16Le || file.encoding == Encoding::Utf16Be ? 2 : 1;
  const QByteArray lf = EncodeText(QStringLiteral("\n"), file.encoding);
  const QByteArray cr = EncodeText(QStringLiteral("\r"), file.encoding);
  qsizetype start = 0;
  file.endsWithEol = false;
  while (start < body.size()) {
    qsizetype end = start;
    while (end + unit <= body.size() && body.sliced(end, unit) != lf) end += unit;
    if (end + unit > body.size()) end = body.size();  // the last line, or an odd byte at the end
    QByteArrayView content = body.sliced(start, end - start);
    const bool hasEol = end < body.size();
    QByteArray lineEnd;
    if (hasEol) {
      lineEnd = lf;
      if (content.endsWith(cr) && content.size() % unit == 0) {
        content.chop(unit);
        lineEnd = cr + lf;
      }
    }
    Line line = ParseLine(DecodeText(content, file.encoding));
    line.raw = content.toByteArray();
    line.rawEol = lineEnd;
    file.lines.push_back(std::move(line));
    file.endsWithEol = hasEol;
    start = hasEol ? end + unit : end;
  }
  if (!file.lines.empty() && file.lines.front().rawEol.size() > lf.size()) file.eol = QStringLiteral("\r\n");
  return file;
}

bool Save(const QString& path, const ProfileFile& file) {
  QByteArray bytes = Bom(file.encoding);
  const QByteArray eol = EncodeText(file.eol, file.encoding);
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const Line& line = file.lines[i];
    bytes += line.raw ? *line.raw : EncodeText(line.text, file.encoding);
    if (i + 1 < file.lines.size() || file.endsWithEol) bytes += line.rawEol.isEmpty() ? eol : line.rawEol;
  }
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (out.write(bytes) != bytes.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Index range [begin, end) of the first section called `name`, begin being its header;
// lines before any header form the section with the empty name.
std::optional<std::pair<size_t, size_t>> FindSection(const ProfileFile& file, const QString& name) {
  size_t begin = 0;
  bool inside = name.isEmpty();
  for (size_t i = 0; i < file.lines.size(); ++i) {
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

std::optional<size_t> FindKey(const ProfileFile& file, std::pair<size_t, size_t> section,
                              const QString& key) {
  for (size_t i = section.first; i < section.second; ++i) {
    if (file.lines[i].kind == Line::Key && SameName(file.lines[i].name, key)) return i;
  }
  return std::nullopt;
}

QString Unquote(const QString& value) {
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))) {
    return value.mid(1, value.size() - 2);
  }
  return value;
}

std::uint32_t CopyOut(const QString& text, char16_t* returned, std::uint32_t size) {
  if (returned == nullptr || size == 0) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(text.size()), size - 1);
  std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, returned);
  returned[n] = u'\0';
  return n;
}

std::uint32_t CopyList(const QStringList& names, char16_t* returned, std::uint32_t size) {
  if (returned == nullptr || size == 0) return 0;
  QString all;
  for (const QString& name : names) all += name + QChar(u'\0');
  if (static_cast<std::uint64_t>(all.size()) + 1 <= size) {
    std::copy_n(reinterpret_cast<const char16_t*>(all.utf16()), all.size(), returned);
    returned[all.size()] = u'\0';
    return static_cast<std::uint32_t>(all.size());
  }
  if (size < 2) {
    returned[0] = u'\0';
    return 0;
  }
  // Too small: the last name is cut and followed by two terminators.
  std::copy_n(reinterpret_cast<const char16_t*>(all.utf16()), size - 2, returned);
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
    QStringList names;
    for (const Line& line : file->lines) {
      if (line.kind == Line::Section) names << line.name;
    }
    return CopyList(names, returned, size);
  }
  const auto section = FindSection(*file, QString::fromUtf16(appName).trimmed());
  if (keyName == nullptr) {
    QStringList names;
    if (section) {
      for (size_t i = section->first; i < section->second; ++i) {
        if (file->lines[i].kind == Line::Key) names << file->lines[i].name;
      }
    }
    return CopyList(names, returned, size);
  }
  if (section) {
    if (const auto key = FindKey(*file, *section, QString::fromUtf16(keyName).trimmed())) {
      return CopyOut(Unquote(file->lines[*key].value), returned, size);
    }
  }
  QString fallback = defaultValue != nullptr ? QString::fromUtf16(defaultValue) : QString();
  while (fallback.endsWith(QLatin1Char(' '))) fallback.chop(1);
  return CopyOut(fallback, returned, size);
}

bool WritePrivateProfileString(const char16_t* appName, const char16_t* keyName, const char16_t* value,
                               const char16_t* fileName) {
  if (appName == nullptr || fileName == nullptr || *fileName == u'\0') return false;
  // A line break or a misplaced delimiter would write a different key or section than asked.
  if (HasLineBreak(appName) || HasLineBreak(keyName) || HasLineBreak(value)) return false;
  const QString app = QString::fromUtf16(appName).trimmed();
  if (app.contains(QLatin1Char(']'))) return false;
  const QString key = keyName != nullptr ? QString::fromUtf16(keyName).trimmed() : QString();
  if (keyName != nullptr &&
      (key.isEmpty() || key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char('[')))) {
    return false;
  }

  const QString path = FilePath(fileName);
  std::optional<ProfileFile> file = Load(path);
  if (!file) return false;
  const auto section = FindSection(*file, app);

  if (keyName == nullptr) {  // remove the whole section
    if (!section) return true;
    file->lines.erase(file->lines.begin() + static_cast<std::ptrdiff_t>(section->first),
                      file->lines.begin() + static_cast<std::ptrdiff_t>(section->second));
    return Save(path, *file);
  }

  const auto existing = section ? FindKey(*file, *section, key) : std::nullopt;
  if (value == nullptr) {  // remove the key
    if (!existing) return true;
    file->lines.erase(file->lines.begin() + static_cast<std::ptrdiff_t>(*existing));
    return Save(path, *file);
  }

  const QString newValue = QString::fromUtf16(value);
  if (existing) {
    Line& line = file->lines[*existing];
    QByteArray lineEnd = line.rawEol;
    line = ParseLine(line.name + QLatin1Char('=') + newValue);
    line.rawEol = lineEnd;
  } else if (section) {
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t at = section->second;
    while (at > section->first + 1 && file->lines[at - 1].text.trimmed().isEmpty()) --at;
    file->lines.insert(file->lines.begin() + static_cast<std::ptrdiff_t>(at),
                       ParseLine(key + QLatin1Char('=') + newValue));
  } else {
    file->endsWithEol = true;
    file->lines.push_back(ParseLine(QLatin1Char('[') + app + QLatin1Char(']')));
    file->lines.push_back(ParseLine(key + QLatin1Char('=') + newValue));
  }
  file->endsWithEol = true;
  return Save(path, *file);
}

}  // namespace platform
