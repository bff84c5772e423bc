#include "platform/gdi/FontMapper.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "FontSubstitutes.h"

namespace platform::gdi {

namespace {

// Used when a face name is empty or resolves to nothing: a CJK-capable sans.
const char* const kDefaultFamily = "Noto Sans CJK SC";
constexpr int kMaxPixelSize = 32767;

double CellPerPixelSize(const QFont& base) {
  // Ratio of ascent + descent to the pixel (em) size, measured once per family and style.
  static QHash<QString, double> cache;
  const QString key = base.family() + QLatin1Char('/') + QString::number(base.weight());
  auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  QFont probe(base);
  probe.setPixelSize(1000);
  QFontMetricsF fm(probe);
  double ratio = (fm.ascent() + fm.descent()) / 1000.0;
  if (!(ratio > 0.2 && ratio < 5.0)) ratio = 1.0;
  cache.insert(key, ratio);
  return ratio;
}

// Face names are compared as the table writes them and as Windows compares them: case aside.
QHash<QString, CNamedFaceMetrics>& MetricsTable() {
  static QHash<QString, CNamedFaceMetrics> table;
  return table;
}

// "cell 1.000 ascent 0.859": empty unless both are given and make sense.
std::optional<CNamedFaceMetrics> ParseMetrics(const QString& text) {
  const QStringList words = text.simplified().split(QLatin1Char(' '));
  if (words.size() != 4 || words[0] != QLatin1String("cell") || words[2] != QLatin1String("ascent")) {
    return std::nullopt;
  }
  bool cellOk = false, ascentOk = false;
  const double cell = words[1].toDouble(&cellOk), ascent = words[3].toDouble(&ascentOk);
  if (!cellOk || !ascentOk || !(cell >= 0.5 && cell <= 3.0) || !(ascent > 0.0 && ascent < cell)) {
    return std::nullopt;
  }
  return CNamedFaceMetrics{cell, ascent};
}

}  // namespace

void InstallFontSubstitutes() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QStringList lines = QString::fromUtf8(kFontSubstitutes).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
      const QString line = raw.trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq <= 0) continue;
      const QString face = line.left(eq).trimmed();
      QString rest = line.mid(eq + 1);
      if (const qsizetype semicolon = rest.indexOf(QLatin1Char(';')); semicolon >= 0) {
        if (const auto metrics = ParseMetrics(rest.mid(semicolon + 1))) {
          MetricsTable().insert(face.toCaseFolded(), *metrics);
        }
        rest.truncate(semicolon);
      }
      QStringList families;
      for (const QString& f : rest.split(QLatin1Char(','))) {
        if (!f.trimmed().isEmpty()) families << f.trimmed();
      }
      if (!families.isEmpty()) QFont::insertSubstitutions(face, families);
    }
  });
}

std::optional<CNamedFaceMetrics> NamedFaceMetrics(const QString& face) {
  InstallFontSubstitutes();
  const auto it = MetricsTable().constFind(face.trimmed().toCaseFolded());
  if (it == MetricsTable().constEnd()) return std::nullopt;
  return *it;
}

int DefaultCellHeight(int dpiY) { return std::max(1, (16 * dpiY + 48) / 96); }

CFontFace MakeFontFace(const CFontSpec& spec, int dpiY) {
  InstallFontSubstitutes();
  QFont font;
  const QString face = QString::fromUtf8(spec.m_faceName.data(), qsizetype(spec.m_faceName.size()));
  // The face, its substitutes from the table, then the default: an unknown face never ends up in
  // whatever Latin face the system's matcher would pick.
  QStringList families;
  if (!face.isEmpty()) families << face << QFont::substitutes(face);
  families << QString::fromLatin1(kDefaultFamily);
  font.setFamilies(families);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping));
  font.setHintingPreference(QFont::PreferNoHinting);
  int weight = spec.m_weight;
  if (weight <= 0) weight = QFont::Normal;
  font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
  font.setUnderline(spec.m_underline);
  font.setKerning(false);

  const std::optional<CNamedFaceMetrics> named = NamedFaceMetrics(face);
  CFontFace result;
  if (named) {
    // The named face's em for the cell asked for, and its baseline.
    const double asked = spec.m_height < 0    ? -double(spec.m_height)
                         : spec.m_height == 0 ? DefaultCellHeight(dpiY) / named->m_cell
                                              : spec.m_height / named->m_cell;
    const double em = std::clamp(asked, 1.0, double(kMaxPixelSize));
    const double cell = spec.m_height > 0 && em == asked ? double(spec.m_height) : em * named->m_cell;
    font.setPixelSize(int(std::lround(em)));
    result.m_ascent = int(std::lround(em * named->m_ascent));
    result.m_descent = std::max(0, int(std::lround(cell)) - result.m_ascent);
  } else {
    int pixelSize = 0;
    if (spec.m_height < 0) {
      pixelSize = int(std::min<long long>(-static_cast<long long>(spec.m_height), kMaxPixelSize));  // the em
    } else {
      const int cell = spec.m_height == 0 ? DefaultCellHeight(dpiY) : spec.m_height;
      pixelSize = int(std::min<double>(std::lround(cell / CellPerPixelSize(font)), kMaxPixelSize));
    }
    font.setPixelSize(std::clamp(pixelSize, 1, kMaxPixelSize));
    const QFontMetricsF metrics(font);
    result.m_ascent = int(std::lround(metrics.ascent()));
    result.m_descent = int(std::lround(metrics.descent()));
  }
  result.m_font = font;
  return result;
}

QFont MakeQFont(const CFontSpec& spec, int dpiY) { return MakeFontFace(spec, dpiY).m_font; }

std::shared_ptr<const CFontFace> SharedFontFace(const CFontSpec& spec, int dpiY) {
  using CKey = std::tuple<int, int, bool, std::string, int>;
  // A host makes a handful of descriptions; one that makes ever new ones (a designer trying every
  // size) starts the table afresh now and then, and the fonts in use keep their faces.
  constexpr std::size_t kMaxFaces = 256;
  static std::mutex mutex;
  static std::map<CKey, std::shared_ptr<const CFontFace>> faces;
  static std::uint64_t lastId = 0;
  CKey key{spec.m_height, spec.m_weight, spec.m_underline, spec.m_faceName, dpiY};
  const std::lock_guard<std::mutex> lock(mutex);
  if (const auto it = faces.find(key); it != faces.end()) return it->second;
  if (faces.size() >= kMaxFaces) faces.clear();
  auto face = std::make_shared<CFontFace>(MakeFontFace(spec, dpiY));
  face->m_id = ++lastId;
  return faces.emplace(std::move(key), std::move(face)).first->second;
}

}  // namespace platform::gdi
