#include "platform/gdi/CGdiContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/file/RegularFile.h"
#include "platform/gdi/BitmapImage.h"
#include "platform/gdi/BmpFile.h"
#include "platform/gdi/DeviceRect.h"
#include "platform/gdi/FontMapper.h"
#include "platform/gdi/PdfDevice.h"
#include "platform/gdi/PdfJobFile.h"
#include "platform/gdi/PrintSubmission.h"

namespace platform::gdi {

namespace {

QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
ColorRef FromQColor(QRgb c) { return Rgb(qRed(c), qGreen(c), qBlue(c)); }

QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Lines of a text as the device sees them: CR LF and lone CR end a line as LF does.
QString NormaliseLines(const std::string& text) {
  QString s = ToQString(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

constexpr int kScreenDpi = 96;
constexpr int kPrinterDpi = 254;  // one printer pixel is 0.1 mm
constexpr qint64 kMaxBitmapPixels = kMaxBmpPixels;

thread_local std::string t_printError;

}  // namespace

std::string LastPrintError() { return t_printError; }

// ---------------------------------------------------------------- fonts

struct CGdiFont::Impl {
  CFontSpec m_spec;
  // Faces by device resolution; a font is used on at most a screen and a printer.
  mutable std::shared_ptr<const CFontFace> m_screen, m_printer;
  const CFontFace& ForDpi(int dpiY) const {
    auto& slot = dpiY == kScreenDpi ? m_screen : m_printer;
    if (!slot) slot = SharedFontFace(m_spec, dpiY);
    return *slot;
  }
};

CGdiFont::CGdiFont(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CGdiFont::~CGdiFont() = default;

std::unique_ptr<CGdiFont> CGdiFont::Create(const CFontSpec& spec) {
  const QByteArray face(spec.m_faceName.data(), qsizetype(spec.m_faceName.size()));
  if (QString::fromUtf8(face).toUtf8() != face) return nullptr;  // not UTF-8
  auto impl = std::make_unique<Impl>();
  impl->m_spec = spec;
  return std::make_unique<CGdiFont>(std::move(impl));
}

const CGdiFont* CGdiFont::StockSystemFont() {
  static const CGdiFont* stock = [] {
    CFontSpec spec;
    spec.m_weight = kFontWeightBold;
    spec.m_faceName = "System";
    return Create(spec).release();
  }();
  return stock;
}

const CFontSpec& CGdiFont::Spec() const { return m_impl->m_spec; }

std::string CGdiFont::ResolvedFamily() const {
  return QFontInfo(m_impl->ForDpi(kScreenDpi).m_font).family().toStdString();
}

// ---------------------------------------------------------------- bitmaps

struct CGdiBitmap::Impl {
  QImage m_image;
  bool m_selected = false;  // held by a memory context
};

CGdiBitmap::CGdiBitmap(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CGdiBitmap::~CGdiBitmap() = default;

std::unique_ptr<CGdiBitmap> CGdiBitmap::Create(int width, int height) {
  if (width <= 0 || height <= 0 || qint64(width) * height > kMaxBitmapPixels) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->m_image = QImage(width, height, QImage::Format_RGB32);
  if (impl->m_image.isNull()) return nullptr;
  impl->m_image.fill(Qt::white);
  return std::make_unique<CGdiBitmap>(std::move(impl));
}

std::unique_ptr<CGdiBitmap> CGdiBitmap::LoadBmpFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // The format is decided by the content, never by the name. The headers first: a file is read
  // only when they are a bitmap's and the file is no larger than such a bitmap can be.
  const int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  std::string bytes;
  const auto readAll = [fd, &bytes](std::size_t size) {
    bytes.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  struct stat status {};
  const bool read = ::fstat(fd, &status) == 0 && status.st_size >= 0 &&
                    static_cast<std::uint64_t>(status.st_size) <= kMaxBmpFileBytes &&
                    readAll(std::min<std::size_t>(kBmpHeadBytes, static_cast<std::size_t>(status.st_size))) &&
                    static_cast<std::uint64_t>(status.st_size) <= BmpPlausibleFileBytes(bytes) &&
                    readAll(static_cast<std::size_t>(status.st_size));
  ::close(fd);
  if (!read) return nullptr;
  CBmpInfo info;
  if (!ReadBmpInfo(bytes, info)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->m_image = QImage(info.m_width, info.m_height, QImage::Format_RGB32);
  if (impl->m_image.isNull()) return nullptr;
  auto* pixels = reinterpret_cast<std::uint32_t*>(impl->m_image.bits());
  const auto rowPixels = static_cast<std::size_t>(impl->m_image.bytesPerLine()) / sizeof(std::uint32_t);
  if (!DecodeBmpPixels(bytes, info, pixels, rowPixels)) return nullptr;
  return std::make_unique<CGdiBitmap>(std::move(impl));
}

QImage BitmapImage(const CGdiBitmap& bitmap) { return bitmap.GetImpl().m_image; }

int CGdiBitmap::Width() const { return m_impl->m_image.width(); }
int CGdiBitmap::Height() const { return m_impl->m_image.height(); }

ColorRef CGdiBitmap::Pixel(int x, int y) const {
  if (!m_impl->m_image.valid(x, y)) return 0xFFFFFFFFu;
  return FromQColor(m_impl->m_image.pixel(x, y));
}

bool CGdiBitmap::SavePng(const std::string& path) const {
  return m_impl->m_image.save(ToQString(path), "PNG");
}

bool CGdiBitmap::EncodePng(std::string& bytes) const {
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!m_impl->m_image.save(&buffer, "PNG")) return false;
  bytes.assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  return true;
}

// ---------------------------------------------------------------- contexts

namespace {

// A text as a context lays it out: which face, which spacing, how wide a box and in which mode.
struct CTextKey {
  std::uint64_t m_face = 0;
  int m_spacing = 0;
  int m_width = 0;  // 0 where the width plays no part
  unsigned m_mode = 0;
  QString m_text;
  bool operator==(const CTextKey&) const = default;
};

struct CTextKeyHash {
  std::size_t operator()(const CTextKey& k) const {
    return qHashMulti(0, k.m_text, k.m_face, k.m_spacing, k.m_width, k.m_mode);
  }
};

struct CLaidOutText {
  std::unique_ptr<QTextLayout> m_layout;  // lines placed from (0, 0); only where it is to be drawn
  int m_widest = 0;                       // the widest line, or the advance of a measured text
  int m_lines = 0;
  std::optional<QRectF> m_ink;  // what the drawn glyphs cover from (0, 0); empty when unknown
  mutable std::optional<QList<QGlyphRun>> m_runs;  // the layout's glyphs, once a PDF file drew them
  const QList<QGlyphRun>& Runs() const {
    if (!m_runs) m_runs = m_layout->glyphRuns();
    return *m_runs;
  }
};

// Where the glyphs of a laid-out text leave ink, as their outlines' bounds (whole pixels of the
// face, rounded outwards). Unknown for a font with lines (underline, strike-out), which reach
// beyond the glyphs.
std::optional<QRectF> InkOf(const QTextLayout& layout, const QFont& font) {
  if (font.underline() || font.overline() || font.strikeOut()) return std::nullopt;
  QRectF ink;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont face = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QRectF runInk;
    for (qsizetype i = 0; i < std::min(glyphs.size(), positions.size()); ++i) {
      runInk |= face.boundingRect(glyphs[i]).translated(positions[i]);
    }
    // A face the toolkit makes bold goes on paper twice, the second copy half a line's thickness
    // to the left.
    if (face.weight() >= QFont::Bold && !runInk.isNull())
      runInk.setLeft(runInk.left() - face.lineThickness() / 2);
    ink |= runInk;
  }
  return ink;
}

// Texts laid out before. A batch draws the same texts ticket after ticket (the template's own, the
// item names, the units), and laying a text out is most of what drawing it costs. Two generations
// of a bounded size: the texts in use stay, texts seen once pass through, and memory stays flat.
class CTextLayouts {
 public:
  const CLaidOutText* Find(const CTextKey& key) {
    if (const auto it = m_current.find(key); it != m_current.end()) return &it->second;
    const auto old = m_previous.find(key);
    if (old == m_previous.end()) return nullptr;
    auto node = m_previous.extract(old);
    return &Insert(std::move(node.key()), std::move(node.mapped()));
  }
  const CLaidOutText& Insert(CTextKey key, CLaidOutText text) {
    if (m_current.size() >= kGeneration) m_previous = std::exchange(m_current, {});
    return m_current.emplace(std::move(key), std::move(text)).first->second;
  }

 private:
  static constexpr std::size_t kGeneration = 512;
  std::unordered_map<CTextKey, CLaidOutText, CTextKeyHash> m_current, m_previous;
};

enum : unsigned { kLayOutWrap = 1, kLayOutCentre = 2, kLayOutMeasure = 4, kLayOutAdvance = 8 };

}  // namespace

struct CGdiContext::Impl {
  enum Kind { Window, Memory, Printer } m_kind = Memory;
  QPainter m_painter;
  CGdiBitmap* m_bitmap = nullptr;  // window target or the memory context's selected bitmap
  std::unique_ptr<QPrinter> m_printer;
  // A job's pages (a PDF file's, or a printer's spool file), written by our own writer: flat memory
  // however long the job, and texts as the glyph runs of their layouts. Null where the toolkit
  // writes the file or prints.
  std::unique_ptr<CPdfDevice> m_pdf;
  std::string m_docName;
  CDeviceMode m_mode;
  CPaperTransform m_paper;
  bool m_docStarted = false;
  // A PDF job is written to a temporary file beside its target and renamed into place when it has
  // ended whole: the target never holds a part of a job, and two jobs at once never mix.
  std::string m_pdfTarget;    // UTF-8, links followed; empty for a printer
  CFileReplacement m_pdfJob;  // the running job's file, open (and so locked) while the job runs
  bool m_jobFailed = false;   // a page could not start: the job ends without output
  // A printer's job is written by our writer to a spool file without a name and sent to the queue
  // when it has ended whole; a job that does not end is never sent, and its file goes with it.
  std::string m_queue;  // empty for a PDF file, or where the toolkit prints
  int m_spoolFd = -1;
  void CloseSpool() {
    if (m_spoolFd >= 0) ::close(std::exchange(m_spoolFd, -1));
  }
  // The options the toolkit's own printing sends, so that the paper, its orientation and the
  // scale on the printer stay as they were: the page size's key as the medium, one side, and
  // the orientation. The printer never fits a page to its paper, so a form's boxes stay put.
  CJobOptions JobOptions() const {
    const QPageLayout layout = m_printer->pageLayout();
    CJobOptions options{{"media", layout.pageSize().key().toStdString()}, {"sides", "one-sided"}};
    if (layout.orientation() == QPageLayout::Landscape) options.emplace_back("landscape", "");
    return options;
  }

  const CGdiFont* m_font = CGdiFont::StockSystemFont();
  const CGdiPen* m_pen = nullptr;
  ColorRef m_textColor = Rgb(0, 0, 0);
  ColorRef m_bkColor = Rgb(255, 255, 255);
  BackgroundMode m_bkMode = BackgroundMode::Opaque;
  int m_charExtra = 0;
  QPoint m_position;

  int Dpi() const { return m_kind == Printer ? kPrinterDpi : kScreenDpi; }
  QPaintDevice* Device() const {
    if (m_kind == Printer) return m_pdf ? static_cast<QPaintDevice*>(m_pdf.get()) : m_printer.get();
    return m_bitmap ? &m_bitmap->GetImpl().m_image : nullptr;
  }
  bool CanPaint() const { return m_painter.isActive(); }

  // The paper transform first, then the device mode's scale, as a driver applies it.
  void ApplyPageTransform() {
    m_painter.resetTransform();
    if (!m_paper.IsIdentity()) {
      m_painter.translate(m_paper.m_offsetX, m_paper.m_offsetY);
      m_painter.scale(m_paper.m_stretchX, m_paper.m_stretchY);
    }
    if ((m_mode.m_fields & kDmScale) && m_mode.m_scale > 0 && m_mode.m_scale != 100) {
      m_painter.scale(m_mode.m_scale / 100.0, m_mode.m_scale / 100.0);
    }
  }

  void Begin() {
    if (m_bitmap && !m_painter.isActive()) {
      m_painter.begin(&m_bitmap->GetImpl().m_image);
      m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    }
  }
  void End() {
    if (m_painter.isActive()) m_painter.end();
  }

  const CFontFace& CurrentFace() const { return m_font->GetImpl().ForDpi(Dpi()); }
  QFont CurrentFont() const {
    QFont f = CurrentFace().m_font;
    if (m_charExtra != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, m_charExtra);
    return f;
  }
  QFontMetrics Metrics(const QFont& f) const {
    if (QPaintDevice* dev = Device()) return QFontMetrics(f, dev);
    return QFontMetrics(f);
  }

  // Lines of a text laid out in a box `width` wide from (0, 0): they step by the cell and each
  // baseline is the face's ascent below its line's top, as the metrics of the named face say
  // (the drawn family's own line height plays no part). Measuring leaves the character extra out:
  // the callers that align by the measured width add the extra themselves (and Qt would scale it
  // by the device's resolution on a printer). The layout itself is kept only to be drawn.
  const CLaidOutText& LaidOut(const QString& text, int width, bool wrap, bool centre, bool measuring) {
    const CFontFace& face = CurrentFace();
    CTextKey key{
        face.m_id, measuring ? 0 : m_charExtra, wrap || centre ? width : 0,
        (wrap ? kLayOutWrap : 0u) | (centre ? kLayOutCentre : 0u) | (measuring ? kLayOutMeasure : 0u), text};
    if (const CLaidOutText* known = m_layouts.Find(key)) return *known;
    QFont font = CurrentFont();
    if (measuring) font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    auto layout = std::make_unique<QTextLayout>(QString(), font, Device());
    // A layout kept to be drawn keeps its glyphs too; otherwise each drawing would shape it anew.
    layout->setCacheEnabled(!measuring);
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout->setText(lines);
    layout->setFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout->setTextOption(option);
    qreal widest = 0;
    layout->beginLayout();
    for (int i = 0;; ++i) {
      QTextLine line = layout->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(wrap ? width : INT_MAX / 4);
      const qreal x = centre ? (width - line.naturalTextWidth()) / 2 : 0;
      line.setPosition(QPointF(x, qreal(i) * face.Cell() + face.m_ascent - line.ascent()));
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout->endLayout();
    CLaidOutText laidOut;
    laidOut.m_widest = int(std::ceil(widest));
    laidOut.m_lines = layout->lineCount();
    if (!measuring) {
      laidOut.m_ink = InkOf(*layout, font);
      laidOut.m_layout = std::move(layout);
    }
    return m_layouts.Insert(std::move(key), std::move(laidOut));
  }

  // The advance of a text in the current font without the character extra.
  int Advance(const QString& text) {
    const CFontFace& face = CurrentFace();
    CTextKey key{face.m_id, 0, 0, kLayOutAdvance, text};
    if (const CLaidOutText* known = m_layouts.Find(key)) return known->m_widest;
    QFont font = CurrentFont();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    CLaidOutText measured;
    measured.m_widest = Metrics(font).horizontalAdvance(text);
    return m_layouts.Insert(std::move(key), std::move(measured)).m_widest;
  }

  CTextLayouts m_layouts;
};

CGdiContext::CGdiContext(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CGdiContext::~CGdiContext() {
  m_impl->End();
  if (m_impl->m_kind == Impl::Memory && m_impl->m_bitmap) m_impl->m_bitmap->GetImpl().m_selected = false;
  // A job that never ended leaves nothing behind, and sends nothing.
  m_impl->m_pdfJob.Abandon();
  m_impl->CloseSpool();
}

std::unique_ptr<CGdiContext> CGdiContext::CreateForBitmap(CGdiBitmap& target) {
  EnsureGuiSession();
  auto impl = std::make_unique<Impl>();
  impl->m_kind = Impl::Window;
  impl->m_bitmap = &target;
  impl->Begin();
  return std::unique_ptr<CGdiContext>(new CGdiContext(std::move(impl)));
}

std::unique_ptr<CGdiContext> CGdiContext::CreateCompatible() const {
  auto impl = std::make_unique<Impl>();
  impl->m_kind = Impl::Memory;
  return std::unique_ptr<CGdiContext>(new CGdiContext(std::move(impl)));
}

namespace {

// Applies the fields of a device mode that its mask names, as a driver would.
bool ApplyDeviceMode(QPrinter& printer, const CDeviceMode& mode) {
  const std::uint32_t f = mode.m_fields;
  QPageSize size = printer.pageLayout().pageSize();
  if (f & kDmPaperSize) {
    if (mode.m_paperSize == kPaperA4)
      size = QPageSize(QPageSize::A4);
    else if (mode.m_paperSize == kPaperLetter)
      size = QPageSize(QPageSize::Letter);
  }
  // An explicit width and length give a paper of their own (tenths of a millimetre).
  if ((f & kDmPaperWidth) && (f & kDmPaperLength) && (mode.m_paperWidth != 0 || mode.m_paperLength != 0)) {
    if (mode.m_paperWidth <= 0 || mode.m_paperLength <= 0) return false;
    size = QPageSize(QSizeF(mode.m_paperWidth / 10.0, mode.m_paperLength / 10.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
  } else if ((f & kDmPaperSize) && mode.m_paperSize == kPaperUser) {
    return false;  // a user-defined paper without its size
  }
  if (!size.isValid()) return false;
  QPageLayout::Orientation orientation = printer.pageLayout().orientation();
  if (f & kDmOrientation) {
    orientation = mode.m_orientation == kOrientLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
  }
  QPageLayout layout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  // The whole sheet is the page: a printer with margins it cannot print on takes it too.
  layout.setMode(QPageLayout::FullPageMode);
  return printer.setPageLayout(layout);
}

}  // namespace

namespace {

// The toolkit's own PDF writer instead of ours, for comparing the two.
bool ToolkitWritesPdf() {
  const char* writer = std::getenv("PLATFORM_PDF_WRITER");
  return writer && std::strcmp(writer, "toolkit") == 0;
}

// Our writer's device for one job on the printer's paper: a device writes one file only.
std::unique_ptr<CPdfDevice> NewPdfDevice(const QPrinter& printer) {
  return std::make_unique<CPdfDevice>(QSize(printer.width(), printer.height()),
                                      printer.pageLayout().fullRectPoints().size(), kPrinterDpi);
}

}  // namespace

std::unique_ptr<CGdiContext> CGdiContext::CreatePrinter(const CDeviceNames& names, const CDeviceMode& mode) {
  EnsureGuiSession();
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  std::string pdfTarget, queue;
  if (!names.m_outputFile.empty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(ToQString(names.m_outputFile));
    pdfTarget = QFileInfo(ToQString(names.m_outputFile)).absoluteFilePath().toStdString();
  } else {
    const QString name = ToQString(names.m_deviceName);
    if (name.isEmpty() || QPrinterInfo::printerInfo(name).isNull()) return nullptr;
    printer->setOutputFormat(QPrinter::NativeFormat);
    printer->setPrinterName(name);
    if (printer->printerName() != name) return nullptr;
    queue = names.m_deviceName;
  }
  printer->setResolution(kPrinterDpi);
  printer->setFullPage(true);  // the origin is the paper's top-left corner
  printer->setCopyCount(1);
  if (!ApplyDeviceMode(*printer, mode)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->m_kind = Impl::Printer;
  if (!ToolkitWritesPdf()) impl->m_pdf = NewPdfDevice(*printer);
  impl->m_printer = std::move(printer);
  impl->m_mode = mode;
  impl->m_pdfTarget = std::move(pdfTarget);
  if (impl->m_pdf) impl->m_queue = std::move(queue);
  return std::unique_ptr<CGdiContext>(new CGdiContext(std::move(impl)));
}

bool CGdiContext::IsPrinter() const { return m_impl->m_kind == Impl::Printer; }
int CGdiContext::DpiY() const { return m_impl->Dpi(); }

CGdiBitmap* CGdiContext::SelectBitmap(CGdiBitmap* bitmap) {
  Impl& d = *m_impl;
  if (d.m_kind != Impl::Memory) return nullptr;
  if (bitmap && bitmap != d.m_bitmap && bitmap->GetImpl().m_selected) return nullptr;
  CGdiBitmap* previous = d.m_bitmap;
  d.End();
  if (previous) previous->GetImpl().m_selected = false;
  d.m_bitmap = bitmap;
  if (bitmap) {
    bitmap->GetImpl().m_selected = true;
    d.Begin();
  }
  return previous;
}

CGdiBitmap* CGdiContext::SelectedBitmap() const { return m_impl->m_bitmap; }

const CGdiFont* CGdiContext::SelectFont(const CGdiFont* font) {
  const CGdiFont* previous = m_impl->m_font;
  if (font) m_impl->m_font = font;
  return previous;
}

const CGdiPen* CGdiContext::SelectPen(const CGdiPen* pen) {
  const CGdiPen* previous = m_impl->m_pen;
  m_impl->m_pen = pen;
  return previous;
}

ColorRef CGdiContext::SetTextColor(ColorRef c) { return std::exchange(m_impl->m_textColor, c); }
ColorRef CGdiContext::GetTextColor() const { return m_impl->m_textColor; }
ColorRef CGdiContext::SetBkColor(ColorRef c) { return std::exchange(m_impl->m_bkColor, c); }
BackgroundMode CGdiContext::SetBkMode(BackgroundMode mode) { return std::exchange(m_impl->m_bkMode, mode); }
int CGdiContext::SetTextCharacterExtra(int extra) { return std::exchange(m_impl->m_charExtra, extra); }
int CGdiContext::GetTextCharacterExtra() const { return m_impl->m_charExtra; }

void CGdiContext::FillSolidRect(const CRect& r, ColorRef c) {
  Impl& d = *m_impl;
  if (!d.CanPaint()) return;
  const QRect q = ToNormalQRect(r);
  if (q.isEmpty()) return;
  d.m_painter.fillRect(q, ToQColor(c));
}

void CGdiContext::Draw3dRect(const CRect& r, ColorRef topLeft, ColorRef bottomRight) {
  // Edges one pixel in from the far sides, saturated for rectangles at the ends of the int range.
  const auto in = [](int edge) { return static_cast<int>(std::max<long long>(edge - 1LL, INT_MIN)); };
  const auto out = [](int edge) { return static_cast<int>(std::min<long long>(edge + 1LL, INT_MAX)); };
  FillSolidRect({r.left, r.top, in(r.right), out(r.top)}, topLeft);
  FillSolidRect({r.left, r.top, out(r.left), in(r.bottom)}, topLeft);
  FillSolidRect({in(r.right), r.top, r.right, r.bottom}, bottomRight);
  FillSolidRect({r.left, in(r.bottom), r.right, r.bottom}, bottomRight);
}

void CGdiContext::MoveTo(int x, int y) { m_impl->m_position = QPoint(x, y); }

void CGdiContext::LineTo(int x, int y) {
  Impl& d = *m_impl;
  const QPoint from = d.m_position;
  d.m_position = QPoint(x, y);
  if (!d.CanPaint()) return;
  QPen pen(Qt::black);
  pen.setCosmetic(true);
  pen.setWidth(1);
  if (d.m_pen) {
    pen.setColor(ToQColor(d.m_pen->m_color));
    pen.setWidth(std::max(1, d.m_pen->m_width));
    if (d.m_pen->m_style == CGdiPen::DashDotDot) pen.setStyle(Qt::DashDotDotLine);
  }
  d.m_painter.save();
  d.m_painter.setRenderHint(QPainter::Antialiasing, false);
  d.m_painter.setPen(pen);
  d.m_painter.drawLine(from, QPoint(x, y));
  d.m_painter.restore();
}

int CGdiContext::DrawText(const std::string& text, CRect& r, unsigned format) {
  Impl& d = *m_impl;
  const QString s = NormaliseLines(text);
  const bool wrap = (format & kTextWordBreak) != 0;
  const bool centre = (format & kTextCenter) != 0;
  const int cell = d.CurrentFace().Cell();

  if (format & kTextCalcRect) {
    if (s.isEmpty()) {
      r.right = r.left;
      r.bottom = r.top;
      return 0;
    }
    const CLaidOutText& measured =
        d.LaidOut(s, wrap ? std::max(1, ToQRect(r).width()) : INT_MAX / 4, wrap, false, true);
    // Any rectangle a template allows: the edges saturate instead of overflowing.
    const auto clamped = [](long long v) {
      return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    };
    const int height = clamped(static_cast<long long>(std::max(1, measured.m_lines)) * cell);
    r.right = clamped(static_cast<long long>(r.left) + measured.m_widest);
    r.bottom = clamped(static_cast<long long>(r.top) + height);
    return height;
  }
  if (r.IsEmpty() || s.isEmpty()) return 0;
  const QRect box = ToQRect(r);
  const CLaidOutText& laidOut = d.LaidOut(s, box.width(), wrap, centre, false);
  const int height =
      static_cast<int>(std::min<long long>(static_cast<long long>(laidOut.m_lines) * cell, INT_MAX));
  if (!d.CanPaint()) return height;
  d.m_painter.save();
  // On paper a clip is an operation of the job itself, and clipping every text made up a good part
  // of a page's stream and of the time to write it: a text whose glyphs keep clear of its box's
  // edges goes without. Clear by a printer pixel (0.1 mm), as a rasteriser that fits outlines to its
  // own grid may move an edge by a fraction of its pixel. (On a bitmap the clip costs little.)
  const QRectF clear = QRectF(box).adjusted(1, 1, -1, -1);
  const bool inside = d.m_kind == Impl::Printer && laidOut.m_ink && clear.isValid() &&
                      clear.contains(laidOut.m_ink->translated(QPointF(box.topLeft())));
  if (!inside) d.m_painter.setClipRect(box, Qt::IntersectClip);
  if (d.m_bkMode == BackgroundMode::Opaque) {
    const int left = centre ? box.left() + (box.width() - laidOut.m_widest) / 2 : box.left();
    d.m_painter.fillRect(QRect(left, box.top(), laidOut.m_widest, height).intersected(box),
                         ToQColor(d.m_bkColor));
  }
  if (d.m_pdf) {
    d.m_pdf->DrawGlyphRuns(laidOut.Runs(), s, QPointF(box.topLeft()), d.m_painter.combinedTransform(),
                           inside ? std::nullopt : std::optional<QRectF>(box), ToQColor(d.m_textColor));
  } else {
    d.m_painter.setPen(ToQColor(d.m_textColor));
    laidOut.m_layout->draw(&d.m_painter, QPointF(box.topLeft()));
  }
  d.m_painter.restore();
  return height;
}

void CGdiContext::TextOut(int x, int y, const std::string& text) {
  Impl& d = *m_impl;
  if (!d.CanPaint() || text.empty()) return;
  const QString s = ToQString(text);
  const QFont font = d.CurrentFont();
  d.m_painter.save();
  if (d.m_bkMode == BackgroundMode::Opaque) {
    const CSize size = GetTextExtent(text);
    d.m_painter.fillRect(QRect(x, y, size.cx, size.cy), ToQColor(d.m_bkColor));
  }
  if (d.m_pdf) {
    QTextLayout layout(s, font, d.Device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
      line.setLineWidth(INT_MAX / 4);
      line.setPosition(QPointF(0, d.CurrentFace().m_ascent - line.ascent()));
    }
    layout.endLayout();
    d.m_pdf->DrawGlyphRuns(layout.glyphRuns(), s, QPointF(x, y), d.m_painter.combinedTransform(),
                           std::nullopt, ToQColor(d.m_textColor));
  } else {
    d.m_painter.setFont(font);
    d.m_painter.setPen(ToQColor(d.m_textColor));
    d.m_painter.drawText(QPoint(x, y + d.CurrentFace().m_ascent), s);
  }
  d.m_painter.restore();
}

CSize CGdiContext::GetTextExtent(const std::string& text) const {
  Impl& d = *m_impl;
  const QString s = ToQString(text);
  // The extra goes after every character, the last one included.
  const int characters = int(s.toUcs4().size());
  // Any extra a template may give saturates instead of overflowing.
  const long long width = d.Advance(s) + static_cast<long long>(characters) * d.m_charExtra;
  return CSize{static_cast<int>(std::clamp<long long>(width, INT_MIN, INT_MAX)), d.CurrentFace().Cell()};
}

bool CGdiContext::BitBlt(int x, int y, int w, int h, const CGdiContext& src, int sx, int sy) {
  return StretchBlt(x, y, w, h, src, sx, sy, w, h);
}

bool CGdiContext::StretchBlt(int x, int y, int w, int h, const CGdiContext& src, int sx, int sy, int sw,
                             int sh) {
  Impl& d = *m_impl;
  const CGdiBitmap* source = src.m_impl->m_bitmap;
  if (!source || src.m_impl->m_kind == Impl::Printer) return false;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  if (!d.CanPaint()) return d.m_kind == Impl::Printer ? false : true;
  d.m_painter.save();
  d.m_painter.setCompositionMode(QPainter::CompositionMode_Source);
  d.m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  d.m_painter.drawImage(QRect(x, y, w, h), source->GetImpl().m_image, QRect(sx, sy, sw, sh));
  d.m_painter.restore();
  return true;
}

int CGdiContext::StartDoc(const std::string& docName) {
  Impl& d = *m_impl;
  t_printError.clear();
  if (d.m_kind != Impl::Printer || d.m_docStarted) return -1;
  if (!d.m_pdfTarget.empty()) {
    // Refuse a file that cannot be written now rather than losing the pages later; the file itself
    // is made only with the first page.
    // A symbolic link is followed: the file it names is replaced and the link stays. Only a
    // regular file (or a new name) is replaced; a FIFO, a socket or a device never is.
    std::string target;
    int error = ReplacementTarget(d.m_pdfTarget, target);
    if (error == 0) error = CheckReplaceable(target);
    if (error != 0) {
      t_printError = CannotWritePdf(d.m_pdfTarget, error);
      return -1;
    }
    d.m_pdfTarget = target;
  }
  d.m_printer->setDocName(ToQString(docName));
  // A context prints job after job (the control's every Print).
  if (d.m_pdf) d.m_pdf = NewPdfDevice(*d.m_printer);
  d.m_docName = docName;
  d.m_docStarted = true;
  d.m_jobFailed = false;
  return 1;
}

int CGdiContext::StartPage() {
  Impl& d = *m_impl;
  if (d.m_kind != Impl::Printer || !d.m_docStarted) return 0;
  if (!d.m_painter.isActive()) {
    // The job itself opens with its first page, so a job without pages leaves no output.
    if (!d.m_pdfTarget.empty()) {
      if (!BeginPdfJob(d.m_pdfJob, d.m_pdfTarget, t_printError)) {
        d.m_jobFailed = true;
        return 0;
      }
      d.m_printer->setOutputFileName(ToQString(d.m_pdfJob.Temporary()));
      if (d.m_pdf) {
        const std::string& temporary = d.m_pdfJob.Temporary();
        const std::size_t slash = temporary.rfind('/');
        if (!d.m_pdf->Open(d.m_pdfJob.Fd(), slash == std::string::npos ? "." : temporary.substr(0, slash))) {
          t_printError = "无法写入 " + d.m_pdfTarget + "：无法开始写入 PDF 文件";
          d.m_jobFailed = true;
          d.m_pdfJob.Abandon();
          return 0;
        }
      }
    } else if (!d.m_queue.empty()) {
      d.m_spoolFd = OpenSpoolFile();
      const int error = errno;
      if (d.m_spoolFd < 0 || !d.m_pdf->Open(d.m_spoolFd, SpoolFolder())) {
        t_printError = "无法打印到 " + d.m_queue + "：无法在 " + SpoolFolder() + " 中写入临时的打印文件" +
                       (d.m_spoolFd < 0 ? "（" + FileErrorText(error) + "）" : std::string());
        d.m_jobFailed = true;
        d.CloseSpool();
        return 0;
      }
    }
    if (!d.m_painter.begin(d.Device())) {
      if (d.m_pdfJob.Fd() >= 0) {
        t_printError = "无法写入 " + d.m_pdfTarget + "：无法开始写入 PDF 文件";
        d.m_jobFailed = true;
      } else if (d.m_spoolFd >= 0) {
        t_printError = "无法打印到 " + d.m_queue + "：无法开始写入临时的打印文件";
        d.m_jobFailed = true;
      }
      d.m_pdfJob.Abandon();
      d.CloseSpool();
      return 0;
    }
    if (d.m_pdf) d.m_pdf->NewPage();
  } else if (d.m_pdf) {
    d.m_pdf->NewPage();
  } else if (!d.m_printer->newPage()) {
    return 0;
  }
  d.ApplyPageTransform();
  return 1;
}

void CGdiContext::SetPaperTransform(const CPaperTransform& transform) {
  Impl& d = *m_impl;
  if (d.m_kind != Impl::Printer) return;
  d.m_paper = transform;
  if (d.m_painter.isActive()) d.ApplyPageTransform();
}

int CGdiContext::EndPage() { return m_impl->m_painter.isActive() ? 1 : 0; }

namespace {

// Ends a printer job's spool file and sends it when it is whole; the file goes either way.
bool EndPrinterJob(CGdiContext::Impl& d, bool ended) {
  ended = d.m_pdf->Finish(d.m_docName) && ended;
  bool sent = false;
  if (!ended) {
    t_printError =
        "无法打印到 " + d.m_queue + "：临时的打印文件没有写完整（" + SpoolFolder() + " 所在的磁盘已满？）";
  } else {
    sent = SubmitPrintJob(d.m_queue, d.m_docName, d.m_spoolFd, d.JobOptions(), t_printError);
  }
  d.CloseSpool();
  d.m_pdf = NewPdfDevice(*d.m_printer);  // with the job's scratch file closed
  return sent;
}

}  // namespace

int CGdiContext::EndDoc() {
  Impl& d = *m_impl;
  if (!d.m_docStarted) return -1;
  d.m_docStarted = false;
  if (!d.m_painter.isActive()) return std::exchange(d.m_jobFailed, false) ? -1 : 1;
  bool ended = d.m_painter.end();
  if (d.m_spoolFd >= 0) return EndPrinterJob(d, ended) ? 1 : -1;
  if (d.m_pdfJob.Fd() < 0) return ended ? 1 : -1;
  if (d.m_pdf) ended = d.m_pdf->Finish(d.m_docName) && ended;
  return FinishPdfJob(d.m_pdfJob, ended, !d.m_pdf, t_printError) ? 1 : -1;
}

void EnsureGuiSession() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (QCoreApplication::instance()) return;  // a console application: fonts still load
  static int argc = 1;
  static char name[] = "brevet";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A host without a desktop session has no runtime folder; that is no news to its user.
  static const QtMessageHandler qtDefault =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
          return;
        qtDefault(type, context, message);
      });
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace platform::gdi
