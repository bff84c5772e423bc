#include "platform/gdi/FontMapper.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>
#include <climits>
#include <cmath>
#include <mutex>

#include "FontSubstitutes.h"

namespace platform::gdi {

namespace {

// Used when a face name is empty or resolves to nothing: a CJK-capable sans.
const char* const kDefaultFamily = "Noto Sans CJK SC";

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
      QStringList families;
      for (const QString& f : line.mid(eq + 1).split(QLatin1Char(','))) {
        if (!f.trimmed().isEmpty()) families << f.trimmed();
      }
      if (!families.isEmpty()) QFont::insertSubstitutions(face, families);
    }
  });
}

int DefaultCellHeight(int dpiY) { return std::max(1, (16 * dpiY + 48) / 96); }

QFont MakeQFont(const CFontSpec& spec, int dpiY) {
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

  int pixelSize = 0;
  if (spec.m_height < 0) {
    // Character height: the em size; the smallest int has no negation and saturates.
    pixelSize = spec.m_height == INT_MIN ? INT_MAX : -spec.m_height;
  } else {
    const int cell = spec.m_height == 0 ? DefaultCellHeight(dpiY) : spec.m_height;
    pixelSize = int(std::lround(cell / CellPerPixelSize(font)));
  }
  font.setPixelSize(std::clamp(pixelSize, 1, 32767));
  return font;
}

}  // namespace platform::gdi
