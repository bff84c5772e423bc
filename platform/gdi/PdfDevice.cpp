/*
 * Turns Qt painting into a PDF file. CPdfPaintEngine writes each page's content stream as text, in
 * device pixels with y pointing down, under a page matrix that maps those pixels to points.
 * Rectangles, lines, paths, polygons and images are drawn with the pen, brush, clip and transform
 * state that updateState keeps. Text comes in through DrawGlyphRuns, which records each face's
 * used glyphs and writes them as glyph codes. Open comes first; NewPage closes any open page and
 * starts the next; Finish closes the last page, then writes every face's fonts, because a subset
 * must cover every glyph the job used.
 */
#include "platform/gdi/PdfDevice.h"

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>
#include <QRegion>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gdi/PdfFile.h"

namespace platform::gdi {

namespace {

// Glyphs of an outline font: code 0 is a blank half an em wide, since text extractors guess the
// scale of such a font from the width of its first glyph.
constexpr std::size_t kType3Codes = 255;
// Entries in the linear QRawFont lookup before it is emptied. Faces themselves stay under their
// key, so emptying it only costs a key lookup the next time each raw font is seen.
constexpr std::size_t kKnownRawFonts = 256;
// Images per generation of the image cache; RememberImage moves a full generation to the old one.
constexpr std::size_t kImageGeneration = 64;

// Reads a big-endian unsigned 16-bit value from a font table. Bytes outside the table read as 0,
// so a missing table reads as zeros and the callers' fallbacks take over.
unsigned Be16(const QByteArray& t, int at) {
  if (at < 0 || at + 2 > t.size()) return 0;
  return (unsigned(static_cast<unsigned char>(t[at])) << 8) | static_cast<unsigned char>(t[at + 1]);
}
// The signed form, for fields such as the bounding box and the line metrics, which may be
// negative.
int BeS16(const QByteArray& t, int at) { return static_cast<std::int16_t>(Be16(t, at)); }
// Made of two 16-bit reads, so a value cut short by the table's end has zeros in its missing half.
std::uint32_t Be32(const QByteArray& t, int at) {
  return (std::uint32_t(Be16(t, at)) << 16) | Be16(t, at + 2);
}

// Writes exactly `digits` uppercase hex digits, most significant first, and drops higher bits:
// 0x41 with 4 digits gives 0041.
void AppendHex(std::string& out, unsigned value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// Each number is followed by a space, so an operator can be appended right after the last one.
void AppendNumbers(std::string& out, std::initializer_list<double> values) {
  for (const double v : values) {
    AppendPdfNumber(out, v);
    out += ' ';
  }
}

// op chooses the fill colour (rg) or the stroke colour (RG); the components are floats from 0 to
// 1.
void AppendColor(std::string& out, const QColor& c, const char* op) {
  AppendNumbers(out, {c.redF(), c.greenF(), c.blueF()});
  out += op;
  out += '\n';
}

// Concatenates m onto the current matrix. Qt's m11 m12 m21 m22 dx dy order is the order of PDF's a
// b c d e f.
void AppendMatrix(std::string& out, const QTransform& m) {
  AppendNumbers(out, {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()});
  out += "cm\n";
}

// A path's outline in PDF operators (without painting it), through map when given.
void AppendPath(std::string& out, const QPainterPath& path, const QTransform* map) {
  // Points go through map when one is given; otherwise they stay in the path's own coordinates.
  const auto at = [map](double x, double y) { return map ? map->map(QPointF(x, y)) : QPointF(x, y); };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    // Qt stores a cubic as one CurveToElement (the first control point) followed by two data
    // elements (the second control point and the end point). All three become one c operator, and
    // the loop skips past them.
    if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      const QPainterPath::Element c2 = path.elementAt(i + 1);
      const QPainterPath::Element end = path.elementAt(i + 2);
      const QPointF a = at(e.x, e.y), b = at(c2.x, c2.y), d = at(end.x, end.y);
      AppendNumbers(out, {a.x(), a.y(), b.x(), b.y(), d.x(), d.y()});
      out += "c\n";
      i += 2;
      continue;
    }
    // A move element starts a subpath and every other element becomes a straight segment. No
    // closing h is written here; callers add one where they fill or clip.
    const QPointF p = at(e.x, e.y);
    AppendNumbers(out, {p.x(), p.y()});
    out += e.type == QPainterPath::MoveToElement ? "m\n" : "l\n";
  }
}

// A name for a face in the file: its PostScript-like family name, only letters and digits.
std::string FaceName(const QRawFont& raw, int index) {
  std::string name;
  // Keeps only the ASCII letters and digits of the family name followed by the style name: family
  // "My Face" with style "Bold" gives MyFaceBold.
  for (const QChar c : raw.familyName() + raw.styleName()) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
      name += char(c.unicode());
  }
  if (name.empty()) name = "Face";
  // The subset's tag: six capitals, different for every face of the file.
  std::string tag;
  // Writes index in base 26, least significant letter first: index 0 gives AAAAAA and index 27
  // gives BBAAAA. Tags differ for every index below 26^6.
  for (int i = 0, v = index; i < 6; ++i, v /= 26) tag += char('A' + v % 26);
  return tag + "+" + name;
}

// HarfBuzz table callback. It copies the named table out of the QRawFont passed as user data into
// a heap QByteArray, and the blob's destroy callback deletes that copy. An empty table returns
// null, so HarfBuzz treats the table as absent.
hb_blob_t* ReferenceTable(hb_face_t*, hb_tag_t tag, void* user) {
  // A zero tag asks for the whole face, and this table-by-table source has no bytes for that.
  if (tag == 0) return nullptr;
  // Unpacks the four tag bytes, most significant first, into the four-letter name that fontTable
  // takes.
  const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
  auto* bytes = new QByteArray(static_cast<const QRawFont*>(user)->fontTable(name));
  if (bytes->isEmpty()) {
    delete bytes;
    return nullptr;
  }
  return hb_blob_create(bytes->constData(), static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY,
                        bytes, [](void* p) { delete static_cast<QByteArray*>(p); });
}

// An sfnt file made of the face's tables that a PDF reader or the subsetter needs.
std::string AssembleSfnt(const QRawFont& raw) {
  // The tags are listed in ascending byte order, the order in which an sfnt table directory is
  // kept. Tables the face lacks are skipped.
  static const char* const kTags[] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                      "hmtx", "loca", "maxp", "name", "post", "prep"};
  std::vector<std::pair<std::string, QByteArray>> tables;
  for (const char* tag : kTags) {
    QByteArray t = raw.fontTable(tag);
    if (!t.isEmpty()) tables.emplace_back(tag, std::move(t));
  }
  const auto n = static_cast<unsigned>(tables.size());
  // power is the largest power of two not above the table count, and log2 is its exponent: 13
  // tables give power 8 and log2 3.
  unsigned power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  // The size is a 12-byte header, 16 bytes per directory entry, then each table padded to a
  // multiple of 4 bytes.
  std::size_t total = 12 + 16 * tables.size();
  for (const auto& table : tables)
    total += (static_cast<std::size_t>(table.second.size()) + 3) & ~std::size_t(3);
  std::string out;
  out.reserve(total);
  const auto put16 = [&out](unsigned v) {
    out += char(v >> 8);
    out += char(v);
  };
  const auto put32 = [&put16](std::uint32_t v) {
    put16(v >> 16);
    put16(v & 0xFFFF);
  };
  // The header holds the version, the table count, the search range (power × 16), the entry
  // selector and the range shift; 13 tables give 128, 3 and 80.
  put32(0x00010000);
  put16(n);
  put16(power * 16);
  put16(log2);
  put16(n * 16 - power * 16);
  // Tables start right after the directory, in directory order, each at a 4-byte aligned offset.
  std::uint32_t offset = 12 + 16 * n;
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    put32(0);  // checksums are not checked by readers of embedded fonts
    put32(offset);
    put32(static_cast<std::uint32_t>(bytes.size()));
    offset += (static_cast<std::uint32_t>(bytes.size()) + 3) & ~3u;
  }
  // Writes each table, then zero padding up to the next multiple of 4, so the offsets written in
  // the directory hold.
  for (auto& [tag, bytes] : tables) {
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    out.append((4 - bytes.size() % 4) % 4, '\0');
    bytes = QByteArray();  // the glyphs of a large face are held once, not twice
  }
  return out;
}

// The face in its font file, found through fontconfig by its family and known by its header's
// checksum and its number of glyphs; null when no file holds it. Read from the mapped file, a
// subset touches only the glyphs it takes, where the toolkit would hand over whole tables.
hb_face_t* FaceInFile(const QRawFont& raw, std::uint32_t checksum, unsigned glyphs) {
  // Asks fontconfig for every installed file of this family, with each file's path and face index.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(raw.familyName().toUtf8().constData()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  hb_face_t* found = nullptr;
  // Stops at the first face that matches; every candidate that does not match is destroyed.
  for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    // When a pattern has no index, the face index stays 0.
    FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(reinterpret_cast<const char*>(file));
    if (!blob) continue;
    // Only the low 16 bits of fontconfig's index are used as the face within a collection.
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index) & 0xFFFF);
    // The face holds its own reference to the blob, so the local reference is dropped.
    hb_blob_destroy(blob);
    hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(hb_blob_get_data(head, &length));
    // A file counts as the same face when its glyph count equals the caller's and the head table's
    // bytes 8..11 equal the checksum read through the toolkit. A head table shorter than 12 bytes
    // never matches.
    const bool same = length >= 12 && hb_face_get_glyph_count(face) == glyphs &&
                      ((std::uint32_t(bytes[8]) << 24) | (std::uint32_t(bytes[9]) << 16) |
                       (std::uint32_t(bytes[10]) << 8) | bytes[11]) == checksum;
    hb_blob_destroy(head);
    if (same) {
      found = face;
    } else {
      hb_face_destroy(face);
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// The face cut down to the glyphs in `used` (glyph ids kept); the whole face when that fails.
std::string SubsetTrueType(const QRawFont& raw, std::uint32_t checksum,
                           const std::vector<std::int32_t>& used) {
  std::string sfnt;
  // used has one entry per glyph, so its size is the glyph count that FaceInFile compares.
  hb_face_t* face = FaceInFile(raw, checksum, static_cast<unsigned>(used.size()));
  // No file holds the face, so it is rebuilt from the toolkit's tables. sfnt lives until this
  // function returns, which keeps the borrowed bytes valid while face uses them.
  if (!face) {
    sfnt = AssembleSfnt(raw);
    // There is no destroy callback: the blob borrows sfnt's bytes and does not own them.
    hb_blob_t* blob = hb_blob_create(sfnt.data(), static_cast<unsigned>(sfnt.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
  }
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  std::string result;
  if (input) {
    // The indices of used are glyph ids, and an entry of 0 or more marks a glyph that was drawn.
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    for (std::size_t g = 0; g < used.size(); ++g) {
      if (used[g] >= 0) hb_set_add(glyphs, static_cast<hb_codepoint_t>(g));
    }
    // Without hinting, as the toolkit embeds faces: a page looks the same from either writer.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
      hb_blob_t* bytes = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* data = hb_blob_get_data(bytes, &length);
      if (data && length > 0) result.assign(data, length);
      hb_blob_destroy(bytes);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  // When subsetting fails or yields nothing, the whole face goes in, reusing the assembled bytes
  // if they were already built.
  if (result.empty()) return sfnt.empty() ? AssembleSfnt(raw) : sfnt;
  return result;
}

// A face used in the file. TrueType faces go in whole-glyph-id subsets (a CID font); others
// (CFF outlines) as fonts of their glyphs' outlines, 255 glyphs a font.
struct CPdfFace {
  // The raw font the face was first seen through; its tables and outlines are read from it again
  // when the fonts are written.
  QRawFont m_raw;
  // The face's position in m_faces; FaceName turns it into the subset tag.
  int m_index = 0;
  // True when the face has a loca table. It chooses between a CID font of glyph ids and Type 3
  // fonts of outlines.
  bool m_trueType = false;
  bool m_boldFace = false;  // the face itself is bold
  // Read from the head table; 1000 when the value is missing or below 16.
  int m_unitsPerEm = 1000;
  std::uint32_t m_checksum = 0;  // of the face's header
  int m_ascent = 0, m_descent = 0;
  // The face's bounding box in font units, in the order read from the head table, written scaled
  // into FontBBox.
  int m_box[4] = {0, 0, 0, 0};
  // One advance per glyph; glyphs past hmtx's long metrics reuse the last long metric.
  std::vector<std::uint16_t> m_advances;  // font units, by glyph
  // A face without the tables of an sfnt (a Type 1 font): its glyphs' advances come from the toolkit
  // at one pixel a font unit, as they are first used.
  std::optional<QRawFont> m_design;
  // For TrueType, 0 once the glyph is used. For outline faces, the index into m_outlined, which
  // gives both the chunk (slot / 255) and the code (slot % 255 + 1).
  std::vector<std::int32_t> m_slot;       // by glyph: -1 unused; otherwise used (outline fonts: its code)
  std::vector<std::uint32_t> m_outlined;  // outline fonts: glyphs in code order
  // Its object number is reserved when the face is made, so pages can name the font before it is
  // written.
  std::uint32_t m_font = 0;               // TrueType: the Type0 font
  std::vector<std::uint32_t> m_chunks;    // outline fonts: one font a 255 glyphs
  // Filled by NoteText; these characters win over the face's character map in TextOfGlyphs.
  std::unordered_map<unsigned, char32_t> m_textOf;  // the character a used glyph was drawn for

  // Returns the advance in ems; past the end of the table, the last advance stands in. TrueType
  // rounds to thousandths to match the integer widths in /W, so a reader's pen lands where
  // AppendGlyphs expects: 1229 units at 2048 per em give 600.098, written and used as 0.600.
  // Outline fonts keep the exact ratio, since their widths are written in font units.
  double EmAdvance(unsigned glyph) const {
    const double units =
        glyph < m_advances.size() ? m_advances[glyph] : (m_advances.empty() ? 0 : m_advances.back());
    return m_trueType ? std::round(units * 1000.0 / m_unitsPerEm) / 1000.0 : units / m_unitsPerEm;
  }
};

// Says how one glyph is written: the font resource, the glyph's code, and how many hex digits the
// code takes (4 for the CID font, 2 for a Type 3 font).
struct CGlyphUse {
  // Points at a name held in the engine's m_fontNames.
  std::string_view m_resource;  // the font's resource name
  std::uint32_t m_font = 0;
  unsigned m_code = 0;
  int m_codeDigits = 4;
  bool m_fresh = false;  // the glyph's first use in the file
};

// Identifies an image by a hash of its RGB bytes and alpha bytes together with its width and
// height.
struct CImageKey {
  std::size_t m_hash;
  int m_width, m_height;
  bool operator==(const CImageKey&) const = default;
};
struct CImageKeyHash {
  // Mixes the width into higher bits and the height into the low bits of the content hash.
  std::size_t operator()(const CImageKey& k) const {
    return k.m_hash ^ (std::size_t(k.m_width) << 20) ^ k.m_height;
  }
};

}  // namespace

// Keeps one page's content in m_page as PDF operators in device pixels. Fonts and images become
// shared objects in m_file, and each page lists the ones it uses as named resources.
class CPdfPaintEngine : public QPaintEngine {
 public:
  // The declared features tell QPainter that transforms, paths and pixmap transforms are handled
  // here, so it passes those primitives on. m_scale is points per device pixel, 72 / dpi.
  CPdfPaintEngine(QSize points, int dpi)
      : QPaintEngine(PrimitiveTransform | PixmapTransform | PainterPaths | Antialiasing |
                     PaintOutsidePaintEvent),
        m_points(points),
        m_scale(72.0 / dpi) {}

  // Painters may begin and end on the device at any time; page state belongs to the engine, not to
  // a painter.
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }

  // Hands the file descriptor and scratch directory to the file writer and returns the writer's
  // result.
  bool Open(int fd, const std::string& scratchDir) { return m_file.Open(fd, scratchDir); }

  // Closes any open page, then starts a new content stream whose first operator scales and flips
  // device pixels to points. At 254 dpi one pixel is 72 / 254 = 0.2835 pt, and device y = 0 maps
  // to the page's top edge, height points up.
  void NewPage() {
    EndPage();
    m_pageOpen = true;
    m_page.clear();
    char base[96];
    std::snprintf(base, sizeof base, "%.9f 0 0 %.9f 0 %d cm\n", m_scale, -m_scale, m_points.height());
    m_page += base;
    // Resource names are collected for the current page only.
    m_resources.clear();
  }

  // Fonts are written last, after every page, because a face's subset, widths and ToUnicode map
  // must cover every glyph the whole job used.
  bool Finish(const std::string& title) {
    EndPage();
    for (const auto& face : m_faces) WriteFace(*face);
    return m_file.Finish(title);
  }

  // Keeps the painter state that the drawing methods read. A clip change becomes a device-pixel
  // path at once, using the transform that comes with it.
  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags flags = state.state();
    if (flags & DirtyPen) m_pen = state.pen();
    if (flags & DirtyBrush) m_brush = state.brush();
    if (flags & DirtyTransform) m_transform = state.transform();
    if (flags & DirtyClipEnabled) m_clipEnabled = state.isClipEnabled();
    // A region clip becomes a path, so region clips and path clips are handled the same way.
    if (flags & DirtyClipRegion) {
      QPainterPath path;
      path.addRegion(state.clipRegion());
      ApplyClip(state.clipOperation(), path, state.transform());
    }
    if (flags & DirtyClipPath) ApplyClip(state.clipOperation(), state.clipPath(), state.transform());
  }

  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) DrawRect(QRectF(rects[i]));
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) DrawRect(rects[i]);
  }
  // All lines go into one path and one stroke; lines are never filled.
  void drawLines(const QLine* lines, int count) override {
    QPainterPath path;
    for (int i = 0; i < count; ++i) {
      path.moveTo(lines[i].p1());
      path.lineTo(lines[i].p2());
    }
    Stroke(path);
  }
  void drawLines(const QLineF* lines, int count) override {
    QPainterPath path;
    for (int i = 0; i < count; ++i) {
      path.moveTo(lines[i].p1());
      path.lineTo(lines[i].p2());
    }
    Stroke(path);
  }
  // Fills first and strokes second, so the outline lies over the fill.
  void drawPath(const QPainterPath& path) override {
    Fill(path);
    Stroke(path);
  }
  // Polyline mode only strokes the open outline. Other modes close the outline, fill it with the
  // matching rule, then stroke it.
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    if (mode != PolylineMode) {
      path.closeSubpath();
      path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
      Fill(path);
    }
    Stroke(path);
  }
  // Converts the points to floats and reuses the float overload.
  void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
    QList<QPointF> list;
    for (int i = 0; i < count; ++i) list.append(QPointF(points[i]));
    drawPolygon(list.constData(), count, mode);
  }
  // A pixmap is converted to an image and drawn the same way as an image.
  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    // Nothing is drawn outside an open page, or for a null image or an empty target.
    if (!m_pageOpen || image.isNull() || r.isEmpty()) return;
    // Only whole source pixels inside the image count. A partial source is copied out, so the
    // embedded image holds just those pixels.
    const QRect source = sr.toAlignedRect().intersected(image.rect());
    if (source.isEmpty()) return;
    // Equal images share one object through ImageObject's cache.
    const std::uint32_t object = ImageObject(source == image.rect() ? image : image.copy(source));
    const std::string name = "I" + std::to_string(object);
    m_resources.emplace("/" + name, object);
    m_page += "q\n";
    AppendClip();
    AppendMatrix(m_page, m_transform);
    // PDF draws an image into the unit square with its first row at y = 1. This matrix maps that
    // square onto r in device pixels, flipping y because device y grows downwards, so row 0 lands
    // at r.y().
    AppendMatrix(m_page, QTransform(r.width(), 0, 0, -r.height(), r.x(), r.y() + r.height()));
    m_page += "/" + name + " Do\nQ\n";
  }

  // Writes runs that are already shaped. Positions are relative to origin in the run's logical
  // units, and transform maps them to device pixels. clip, in the same logical units, limits only
  // this text; the engine's own clip is not applied here. text feeds only the characters recorded
  // for new glyphs.
  void DrawGlyphRuns(const QList<QGlyphRun>& runs, const QString& text, QPointF origin,
                     const QTransform& transform, const std::optional<QRectF>& clip, const QColor& color) {
    if (!m_pageOpen) return;
    for (const QGlyphRun& run : runs) {
      const QRawFont raw = run.rawFont();
      // Runs whose raw font is not valid are skipped.
      if (!raw.isValid()) continue;
      CPdfFace& face = FaceOf(raw);
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      const qsizetype count = std::min(glyphs.size(), positions.size());
      if (count == 0) continue;
      const double px = raw.pixelSize();
      m_page += "q\n";
      // Under a transform with no rotation or shear, the clip rectangle stays a rectangle and goes
      // in as re. Otherwise its outline is mapped point by point as a path.
      if (clip && transform.type() <= QTransform::TxScale) {
        const QRectF box = transform.mapRect(*clip);
        AppendNumbers(m_page, {box.x(), box.y(), box.width(), box.height()});
        m_page += "re W n\n";
      } else if (clip) {
        QPainterPath box;
        box.addRect(*clip);
        AppendPath(m_page, box, &transform);
        m_page += "h W n\n";
      }
      AppendColor(m_page, color, "rg");
      // A face the toolkit makes bold goes on paper twice, the second copy half a line's thickness
      // to the left.
      const bool synthesisedBold = raw.weight() >= QFont::Bold && !face.m_boldFace;
      for (int copy = 0; copy < (synthesisedBold ? 2 : 1); ++copy) {
        const QPointF shift = origin + QPointF(copy ? -raw.lineThickness() / 2 : 0, 0);
        // Characters are noted only when this pass brought a glyph into use for the first time, so
        // text whose glyphs are all known is not scanned.
        if (AppendGlyphs(face, glyphs, positions, count, px, shift, transform) && !text.isEmpty()) {
          NoteText(face, raw, text);
        }
      }
      if (run.underline() || run.overline() || run.strikeOut()) {
        const QPointF first = positions[0] + origin;
        double width = 0;
        for (qsizetype i = 0; i < count; ++i)
          width = positions[i].x() - positions[0].x() + face.EmAdvance(glyphs[i]) * px;
        // Bars are at least one unit thick.
        const double thickness = std::max(1.0, raw.lineThickness());
        const auto line = [&](double y) {
          QPainterPath bar;
          bar.addRect(QRectF(first.x(), first.y() + y, width, thickness));
          AppendPath(m_page, bar, &transform);
          m_page += "h f\n";
        };
        AppendColor(m_page, color, "rg");
        if (run.underline()) line(raw.underlinePosition());
        // Offsets are measured from the baseline: the overline sits at the ascent and the
        // strike-out a third of the way up, while the underline uses the font's own underline
        // position.
        if (run.overline()) line(-raw.ascent());
        if (run.strikeOut()) line(-raw.ascent() / 3);
      }
      // Closes the q opened for this run, which drops the run's clip and colour.
      m_page += "Q\n";
    }
  }

 private:
  // m_on says whether a clip exists. The path is stored already in device pixels, so later
  // transform changes do not move it.
  struct CClip {
    bool m_on = false;
    QPainterPath m_path;  // device pixels
  };

  // NoClip removes the clip. Replace, or any operation when no clip exists yet, starts from the
  // new path. Intersect combines the new path with the existing clip.
  void ApplyClip(Qt::ClipOperation op, const QPainterPath& logical, const QTransform& transform) {
    const QPainterPath device = transform.map(logical);
    if (op == Qt::NoClip) {
      m_clip = CClip{};
    } else if (op == Qt::ReplaceClip || !m_clip.m_on) {
      m_clip.m_on = true;
      m_clip.m_path = device;
    } else {
      m_clip.m_path = m_clip.m_path.intersected(device);
    }
    // Setting a clip also enables it, and removing one disables it, whatever DirtyClipEnabled set
    // earlier in the same update.
    m_clipEnabled = m_clip.m_on;
  }

  // Written inside each q … Q group, because a PDF clip can only narrow and Q is what undoes it.
  // The path is already in device pixels, so it must come before any cm.
  void AppendClip() {
    if (!m_clipEnabled || !m_clip.m_on) return;
    AppendPath(m_page, m_clip.m_path, nullptr);
    m_page += m_clip.m_path.fillRule() == Qt::OddEvenFill ? "h W* n\n" : "h W n\n";
  }

  // Fills with the brush, then strokes with the pen. A transform without rotation or shear lets
  // the fill use re on the mapped rectangle.
  void DrawRect(const QRectF& r) {
    if (!m_pageOpen) return;
    if (m_brush.style() != Qt::NoBrush) {
      m_page += "q\n";
      AppendClip();
      AppendColor(m_page, m_brush.color(), "rg");
      if (m_transform.type() <= QTransform::TxScale) {
        const QRectF d = m_transform.mapRect(r);
        AppendNumbers(m_page, {d.x(), d.y(), d.width(), d.height()});
        m_page += "re f\nQ\n";
      } else {
        QPainterPath path;
        path.addRect(r);
        AppendPath(m_page, path, &m_transform);
        m_page += "h f\nQ\n";
      }
    }
    if (m_pen.style() != Qt::NoPen) {
      QPainterPath path;
      path.addRect(r);
      Stroke(path);
    }
  }

  // The path is mapped to device pixels point by point, and its fill rule chooses f* or f.
  void Fill(const QPainterPath& path) {
    if (!m_pageOpen || m_brush.style() == Qt::NoBrush || path.isEmpty()) return;
    m_page += "q\n";
    AppendClip();
    AppendColor(m_page, m_brush.color(), "rg");
    AppendPath(m_page, path, &m_transform);
    m_page += path.fillRule() == Qt::OddEvenFill ? "f*\nQ\n" : "f\nQ\n";
  }

  void Stroke(const QPainterPath& path) {
    if (!m_pageOpen || m_pen.style() == Qt::NoPen || path.isEmpty()) return;
    m_page += "q\n";
    AppendClip();
    // A cosmetic pen is as wide on the device whatever the transform: the path goes in device
    // pixels. Otherwise the transform applies to the pen too.
    const bool cosmetic = m_pen.isCosmetic();
    const double width = m_pen.widthF();
    if (!cosmetic) AppendMatrix(m_page, m_transform);
    AppendColor(m_page, m_pen.color(), "RG");
    // A cosmetic pen of width 0 is a hairline; written in device pixels, it is 1 wide.
    AppendNumbers(m_page, {cosmetic && width == 0 ? 1.0 : width});
    m_page += "w ";
    m_page += m_pen.capStyle() == Qt::FlatCap ? "0 J " : m_pen.capStyle() == Qt::RoundCap ? "1 J " : "2 J ";
    m_page += m_pen.joinStyle() == Qt::RoundJoin   ? "1 j\n"
              : m_pen.joinStyle() == Qt::BevelJoin ? "2 j\n"
                                                   : "0 j\n";
    // Qt's dash pattern counts in pen widths, so each entry and the offset are multiplied by the
    // width (at least 1): a dash of 4 with a 3 px pen is 12.
    if (m_pen.style() != Qt::SolidLine) {
      const double unit = std::max(1.0, width);
      m_page += '[';
      for (const qreal dash : m_pen.dashPattern()) AppendNumbers(m_page, {dash * unit});
      m_page += "] ";
      AppendNumbers(m_page, {m_pen.dashOffset() * unit});
      m_page += "d\n";
    }
    // A cosmetic pen's path is mapped to device pixels, so its width stays in pixels. Otherwise
    // the path stays logical under the cm written above.
    AppendPath(m_page, path, cosmetic ? &m_transform : nullptr);
    m_page += "S\nQ\n";
  }

  // Glyphs of one run from its first position: one text matrix a line, and between glyphs only
  // what the font's advances leave to move.
  // True when a glyph is used for the first time.
  bool AppendGlyphs(CPdfFace& face, const QList<quint32>& glyphs, const QList<QPointF>& positions,
                    qsizetype count, double px, QPointF origin, const QTransform& transform) {
    bool fresh = false;
    m_page += "BT\n";
    std::uint32_t font = 0;
    bool inArray = false;
    // startX and startY hold where the last text matrix was set; pen is the advance so far along
    // that line, in ems.
    double startX = 0, startY = 0, pen = 0;
    for (qsizetype i = 0; i < count; ++i) {
      const CGlyphUse use = Use(face, glyphs[i]);
      fresh = fresh || use.m_fresh;
      const QPointF at = positions[i] + origin;
      // Where this glyph should stand, in ems from the start of the line.
      const double target = (at.x() - startX) / px;
      // A glyph is on the same line when a font is already set and its y lies within 0.001 of the
      // line start's y.
      const bool sameLine = font != 0 && std::fabs(at.y() - startY) < 1e-3;
      // A new font or a new line ends the open TJ array and sets a fresh text matrix at this
      // glyph.
      if (use.m_font != font || !sameLine) {
        if (inArray) m_page += "] TJ\n";
        inArray = false;
        if (use.m_font != font) {
          // Tf uses size 1, because the text matrix carries the pixel size.
          m_resources.emplace(std::string(use.m_resource), use.m_font);
          m_page += use.m_resource;
          m_page += " 1 Tf\n";
          font = use.m_font;
        }
        startX = at.x();
        startY = at.y();
        pen = 0;
        // One text-space unit is px logical units, with y flipped so glyphs stand upright in
        // y-down space; the run's transform then maps this to device pixels.
        const QTransform tm = QTransform(px, 0, 0, -px, at.x(), at.y()) * transform;
        AppendNumbers(m_page, {tm.m11(), tm.m12(), tm.m21(), tm.m22(), tm.dx(), tm.dy()});
        m_page += "Tm\n[";
        inArray = true;
      } else {
        // TJ numbers are thousandths of an em subtracted from the pen. A pen at 0.600 em and a
        // glyph due at 0.650 give -50, which moves the glyph 0.050 em right. The pen takes the
        // same step, so rounding does not build up.
        const long adjust = std::lround((pen - target) * 1000);
        if (adjust != 0) {
          AppendNumbers(m_page, {double(adjust)});
          pen -= adjust / 1000.0;
        }
      }
      m_page += '<';
      AppendHex(m_page, use.m_code, use.m_codeDigits);
      m_page += '>';
      // A reader advances by the width the font declares, and EmAdvance gives that same value.
      pen += face.EmAdvance(glyphs[i]);
    }
    if (inArray) m_page += "] TJ\n";
    m_page += "ET\n";
    return fresh;
  }

  // Marks a glyph as used and returns its font and code. A glyph id beyond the face's glyph count
  // is treated as glyph 0.
  CGlyphUse Use(CPdfFace& face, unsigned glyph) {
    if (glyph >= face.m_slot.size()) glyph = 0;
    std::int32_t& slot = face.m_slot[glyph];
    CGlyphUse use;
    use.m_fresh = slot < 0;
    // A face without hmtx reads a glyph's advance on its first use, from the copy set to one pixel
    // per font unit.
    if (use.m_fresh && face.m_design) {
      const QList<QPointF> advance =
          face.m_design->advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
      if (!advance.isEmpty())
        face.m_advances[glyph] =
            static_cast<std::uint16_t>(std::clamp(std::lround(advance[0].x()), 0L, 65535L));
    }
    // For TrueType there is one CID font per face, and the code is the glyph id itself.
    if (face.m_trueType) {
      slot = 0;
      use.m_font = face.m_font;
      use.m_code = glyph;
      use.m_resource = m_fontNames[face.m_font];
    } else {
      // Outline faces number glyphs in order of first use. Every 255th glyph starts a new Type 3
      // font, whose object is reserved now so pages can name it.
      if (slot < 0) {
        slot = static_cast<std::int32_t>(face.m_outlined.size());
        face.m_outlined.push_back(glyph);
        if (slot % kType3Codes == 0) {
          const std::uint32_t number = m_file.Reserve();
          face.m_chunks.push_back(number);
          m_fontNames[number] = "/T" + std::to_string(number);
        }
      }
      use.m_font = face.m_chunks[slot / kType3Codes];
      // Codes run from 1 to 255, code 0 being the blank: slot 300 is chunk 1, code 46.
      use.m_code = slot % kType3Codes + 1;
      use.m_codeDigits = 2;
      use.m_resource = m_fontNames[use.m_font];
    }
    return use;
  }

  // Looks up a face in two steps. First an equality search over raw fonts seen lately; then a key
  // of family, style name, header checksum, glyph count and style. The key leaves out size, so raw
  // fonts of one face at different sizes share one CPdfFace.
  CPdfFace& FaceOf(const QRawFont& raw) {
    for (const auto& [known, index] : m_rawFonts) {
      if (known == raw) return *m_faces[index];
    }
    const QByteArray head = raw.fontTable("head");
    const QByteArray maxp = raw.fontTable("maxp");
    std::string key = raw.familyName().toStdString() + '\n' + raw.styleName().toStdString() + '\n' +
                      std::to_string(Be32(head, 8)) + '\n' + std::to_string(Be16(maxp, 4)) + '\n' +
                      std::to_string(int(raw.style()));
    auto [it, added] = m_faceByKey.emplace(std::move(key), m_faces.size());
    if (added) m_faces.push_back(MakeFace(raw, head, maxp));
    // The raw-font list is emptied at 256 entries; faces stay in m_faces under their key.
    if (m_rawFonts.size() >= kKnownRawFonts) m_rawFonts.clear();
    m_rawFonts.emplace_back(raw, it->second);
    return *m_faces[it->second];
  }

  std::unique_ptr<CPdfFace> MakeFace(const QRawFont& raw, const QByteArray& head, const QByteArray& maxp) {
    auto face = std::make_unique<CPdfFace>();
    face->m_raw = raw;
    face->m_index = static_cast<int>(m_faces.size());
    // Outlines in a glyf table: its index, loca, is the smaller table to ask for.
    face->m_trueType = !raw.fontTable("loca").isEmpty();
    const unsigned unitsPerEm = Be16(head, 18);
    face->m_unitsPerEm = unitsPerEm >= 16 ? unitsPerEm : 1000;
    face->m_checksum = Be32(head, 8);
    face->m_box[0] = BeS16(head, 36);
    face->m_box[1] = BeS16(head, 38);
    face->m_box[2] = BeS16(head, 40);
    face->m_box[3] = BeS16(head, 42);
    face->m_boldFace = (Be16(head, 44) & 1) != 0;
    const QByteArray hhea = raw.fontTable("hhea");
    face->m_ascent = BeS16(hhea, 4);
    face->m_descent = BeS16(hhea, 6);
    // Without a count, any 16-bit glyph number.
    const unsigned glyphCount = Be16(maxp, 4) > 0 ? Be16(maxp, 4) : 65536;
    const QByteArray hmtx = raw.fontTable("hmtx");
    // The number of long metrics, capped at what hmtx holds: each long metric takes 4 bytes, the
    // first 2 being the advance.
    const unsigned metrics = std::min<unsigned>(Be16(hhea, 34), static_cast<unsigned>(hmtx.size() / 4));
    face->m_advances.resize(glyphCount);
    for (unsigned g = 0; g < glyphCount; ++g) {
      // Glyphs past the last long metric take its advance.
      face->m_advances[g] =
          static_cast<std::uint16_t>(metrics ? Be16(hmtx, int(4 * std::min(g, metrics - 1))) : 0);
    }
    face->m_slot.assign(glyphCount, -1);
    // With no usable hmtx, every advance starts at 0. Use fills each one on the glyph's first use,
    // from a copy set to one pixel per font unit.
    if (metrics == 0) {
      face->m_design = raw;
      face->m_design->setPixelSize(face->m_unitsPerEm);
    }
    // Only TrueType faces reserve their font here; outline faces reserve one font per 255 glyphs
    // in Use.
    if (face->m_trueType) {
      face->m_font = m_file.Reserve();
      m_fontNames[face->m_font] = "/F" + std::to_string(face->m_font);
    }
    return face;
  }

  // The characters of a text whose glyphs in the face were used for the first time: a glyph
  // stands for the character it was drawn for (several characters may share one).
  static void NoteText(CPdfFace& face, const QRawFont& raw, const QString& text) {
    // Each character is mapped to a glyph on its own. A character that gives several glyphs, or a
    // glyph not in use, is skipped, and emplace keeps the first character noted for a glyph.
    for (const char32_t c : text.toUcs4()) {
      const QList<quint32> glyph = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
      // Glyph 0 is the face's mark for a character it lacks: it stands for none of them.
      if (glyph.size() == 1 && glyph[0] != 0 && glyph[0] < face.m_slot.size() && face.m_slot[glyph[0]] >= 0)
        face.m_textOf.emplace(glyph[0], c);
    }
  }

  // Characters that share a glyph with a unified ideograph and are chosen last for it: radicals
  // and compatibility ideographs.
  static bool Secondary(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
  }

  // The text each used glyph stands for: the character it was drawn for, or else one the face's
  // character map gives it.
  std::map<unsigned, char32_t> TextOfGlyphs(const CPdfFace& face) {
    // Characters noted while drawing come first and are never replaced.
    std::map<unsigned, char32_t> text(face.m_textOf.begin(), face.m_textOf.end());
    hb_face_t* hbFace =
        hb_face_create_for_tables(ReferenceTable, const_cast<QRawFont*>(&face.m_raw), nullptr);
    hb_font_t* hbFont = hb_font_create(hbFace);
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(hbFace, unicodes);
    hb_codepoint_t u = HB_SET_VALUE_INVALID;
    // Code points arrive in ascending order, and the first character found for a glyph stays. The
    // exception is a radical or compatibility ideograph, which a later character that is neither
    // replaces, so a glyph shared with a unified ideograph maps to that ideograph.
    while (hb_set_next(unicodes, &u)) {
      hb_codepoint_t glyph = 0;
      if (!hb_font_get_nominal_glyph(hbFont, u, &glyph) || glyph >= face.m_slot.size() ||
          face.m_slot[glyph] < 0)
        continue;
      const auto [it, added] = text.emplace(glyph, static_cast<char32_t>(u));
      if (!added && !face.m_textOf.count(glyph) && Secondary(it->second) && !Secondary(u)) it->second = u;
    }
    hb_set_destroy(unicodes);
    hb_font_destroy(hbFont);
    hb_face_destroy(hbFace);
    return text;
  }

  // Writes UTF-16 as hex, using a surrogate pair above U+FFFF: U+20000 gives D840DC00.
  static void AppendUtf16(std::string& out, char32_t c) {
    if (c >= 0x10000) {
      c -= 0x10000;
      AppendHex(out, 0xD800 | (c >> 10), 4);
      AppendHex(out, 0xDC00 | (c & 0x3FF), 4);
    } else {
      AppendHex(out, c, 4);
    }
  }

  // digits is the code width: 4 for CID fonts (codespace 0000–FFFF) and 2 for Type 3 fonts.
  // Entries go out in blocks of at most 100, the most a bfchar block may hold.
  std::string ToUnicodeCMap(const std::vector<std::pair<unsigned, char32_t>>& codes, int digits) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
    cmap += digits == 4 ? "<0000> <FFFF>\n" : "<00> <FF>\n";
    cmap += "endcodespacerange\n";
    for (std::size_t i = 0; i < codes.size(); i += 100) {
      const std::size_t n = std::min<std::size_t>(100, codes.size() - i);
      cmap += std::to_string(n) + " beginbfchar\n";
      for (std::size_t k = i; k < i + n; ++k) {
        cmap += '<';
        AppendHex(cmap, codes[k].first, digits);
        cmap += "> <";
        AppendUtf16(cmap, codes[k].second);
        cmap += ">\n";
      }
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
  }

  // The trailing space after the last number is overwritten by the closing bracket.
  std::string ScaledBox(const CPdfFace& face, double scale) {
    std::string box = "[";
    AppendNumbers(
        box, {face.m_box[0] * scale, face.m_box[1] * scale, face.m_box[2] * scale, face.m_box[3] * scale});
    box.back() = ']';
    return box;
  }

  // Writes one face's font objects once every page is done. TrueType faces become a Type0 font
  // over one CID font with an embedded subset; outline faces become one Type 3 font per 255
  // glyphs.
  void WriteFace(CPdfFace& face) {
    const std::map<unsigned, char32_t> text = TextOfGlyphs(face);
    const std::string name = FaceName(face.m_raw, face.m_index);
    if (face.m_trueType) {
      const double scale = 1000.0 / face.m_unitsPerEm;
      // Reserves object numbers for the CID font, the descriptor, the font file and the ToUnicode
      // map; the Type0 font was reserved in MakeFace.
      const std::uint32_t cid = m_file.Reserve(), descriptor = m_file.Reserve(), file = m_file.Reserve(),
                          toUnicode = m_file.Reserve();
      const std::string bytes = SubsetTrueType(face.m_raw, face.m_checksum, face.m_slot);
      // /Length1 is the byte length of the font program.
      m_file.WriteStream(file, " /Length1 " + std::to_string(bytes.size()), bytes, true);
      std::string d = "<</Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox " +
                      ScaledBox(face, scale) + " /ItalicAngle 0 /Ascent ";
      AppendNumbers(d, {face.m_ascent * scale});
      d += "/Descent ";
      AppendNumbers(d, {face.m_descent * scale});
      d += "/CapHeight ";
      AppendNumbers(d, {face.m_ascent * scale});
      d += "/StemV 80 /FontFile2 " + std::to_string(file) + " 0 R>>";
      m_file.WriteObject(descriptor, d);
      std::string widths = "[";
      // /W lists runs of consecutive used glyph ids as "first [w w …]" in thousandths of an em:
      // glyphs 3, 4 and 9 give [3 [w3 w4 ] 9 [w9 ]]. previous starts at -2, so glyph 0 still opens
      // a run.
      long previous = -2;
      for (std::size_t g = 0; g < face.m_slot.size(); ++g) {
        if (face.m_slot[g] < 0) continue;
        if (long(g) != previous + 1) {
          if (previous >= 0) widths += "] ";
          widths += std::to_string(g) + " [";
        }
        AppendNumbers(widths, {std::round(face.m_advances[g] * scale)});
        previous = long(g);
      }
      widths += previous >= 0 ? "]]" : "]";
      m_file.WriteObject(cid, "<</Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                  " /CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>>"
                                  " /FontDescriptor " +
                                  std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /W " + widths +
                                  ">>");
      std::vector<std::pair<unsigned, char32_t>> codes(text.begin(), text.end());
      m_file.WriteStream(toUnicode, "", ToUnicodeCMap(codes, 4), true);
      // Identity-H makes the 2-byte codes in the pages the CIDs, and CIDToGIDMap /Identity makes
      // those CIDs glyph ids.
      m_file.WriteObject(face.m_font, "<</Type /Font /Subtype /Type0 /BaseFont /" + name +
                                          " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cid) +
                                          " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R>>");
      return;
    }
    // Outlines: each glyph a procedure of its outline in font units.
    QRawFont outlines = face.m_raw;
    // At one pixel per font unit, outlines come out in font units; flip turns their y-down
    // coordinates into y-up.
    outlines.setPixelSize(face.m_unitsPerEm);
    const QTransform flip(1, 0, 0, -1, 0, 0);
    for (std::size_t chunk = 0; chunk < face.m_chunks.size(); ++chunk) {
      const std::size_t first = chunk * kType3Codes;
      const std::size_t last = std::min(face.m_outlined.size(), first + kType3Codes);
      // Code 0 of each chunk is an empty glyph half an em wide.
      const std::uint32_t blank = m_file.Reserve();
      m_file.WriteStream(blank, "", std::to_string(face.m_unitsPerEm / 2) + " 0 d0\n", false);
      std::string procs = "<</blank " + std::to_string(blank) + " 0 R", differences = "[0 /blank",
                  widths = "[" + std::to_string(face.m_unitsPerEm / 2) + " ";
      std::vector<std::pair<unsigned, char32_t>> codes;
      // The box of the glyphs drawn, and at least the face's line: readers size a glyph's cache and
      // a word's height by it.
      QRectF box(0, face.m_descent, 1, face.m_ascent - face.m_descent);
      for (std::size_t i = first; i < last; ++i) {
        const unsigned glyph = face.m_outlined[i];
        const std::uint32_t proc = m_file.Reserve();
        // d0 sets the glyph's width in font units. The outline follows and is filled unless it is
        // empty.
        std::string body = std::to_string(face.m_advances[glyph]) + " 0 d0\n";
        const QPainterPath path = outlines.pathForGlyph(glyph);
        AppendPath(body, path, &flip);
        box |= flip.mapRect(path.boundingRect());
        if (!path.isEmpty()) body += "f\n";
        m_file.WriteStream(proc, "", body, true);
        const unsigned code = unsigned(i - first + 1);
        procs += "/g" + std::to_string(code) + " " + std::to_string(proc) + " 0 R";
        differences += " /g" + std::to_string(code);
        AppendNumbers(widths, {double(face.m_advances[glyph])});
        // Only glyphs whose character is known get a ToUnicode entry.
        if (const auto t = text.find(glyph); t != text.end()) codes.emplace_back(code, t->second);
      }
      const std::uint32_t toUnicode = m_file.Reserve();
      m_file.WriteStream(toUnicode, "", ToUnicodeCMap(codes, 2), true);
      std::string font = "<</Type /Font /Subtype /Type3 /FontBBox [";
      AppendNumbers(font, {std::floor(box.left()), std::floor(box.top()), std::ceil(box.right()),
                           std::ceil(box.bottom())});
      font += "] /FontMatrix [";
      // Glyph procedures and widths are in font units, and 1 / unitsPerEm scales them to text
      // space.
      AppendNumbers(font, {1.0 / face.m_unitsPerEm, 0, 0, 1.0 / face.m_unitsPerEm, 0, 0});
      // /LastChar equals the number of glyphs in this chunk, since codes start at 1 after the
      // blank.
      font += "] /CharProcs " + procs + ">> /Encoding <</Type /Encoding /Differences " + differences +
              "]>> /FirstChar 0 /LastChar " + std::to_string(last - first) + " /Widths " + widths +
              "] /Resources <<>> /ToUnicode " + std::to_string(toUnicode) + " 0 R>>";
      m_file.WriteObject(face.m_chunks[chunk], font);
    }
  }

  // Returns the object for an image's pixels and writes it only once: 8-bit RGB samples, plus an
  // 8-bit gray soft mask when the image has alpha.
  std::uint32_t ImageObject(const QImage& image) {
    const bool alpha = image.hasAlphaChannel();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    std::string data;
    data.reserve(std::size_t(w) * h * 3);
    // Each row is copied as w × 3 bytes, leaving out any scan-line padding.
    for (int y = 0; y < h; ++y)
      data.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), std::size_t(w) * 3);
    std::string mask;
    if (alpha) {
      const QImage a = image.convertToFormat(QImage::Format_ARGB32);
      mask.reserve(std::size_t(w) * h);
      for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        for (int x = 0; x < w; ++x) mask += char(qAlpha(line[x]));
      }
    }
    const CImageKey key{std::hash<std::string_view>{}(data) ^ (std::hash<std::string_view>{}(mask) << 1), w,
                        h};
    if (const auto it = m_images.find(key); it != m_images.end()) return it->second;
    // An image found in the previous generation is reused and moved into the current one.
    if (const auto it = m_oldImages.find(key); it != m_oldImages.end()) return RememberImage(key, it->second);
    const std::uint32_t object = m_file.Reserve();
    std::string entries = " /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                          std::to_string(h) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate false";
    if (alpha) {
      const std::uint32_t soft = m_file.Reserve();
      m_file.WriteStream(soft,
                         " /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                             std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                         mask, true);
      entries += " /SMask " + std::to_string(soft) + " 0 R";
    }
    m_file.WriteStream(object, entries, data, true);
    return RememberImage(key, object);
  }

  // Two generations: an image drawn again and again (a logo on every ticket) goes in the file once,
  // and memory stays flat however many different images a job draws.
  std::uint32_t RememberImage(const CImageKey& key, std::uint32_t object) {
    // When the current generation is full, it becomes the old one and the older one is dropped. An
    // image dropped this way is written again if it is drawn later.
    if (m_images.size() >= kImageGeneration) m_oldImages = std::exchange(m_images, {});
    m_images[key] = object;
    return object;
  }

  void EndPage() {
    if (!m_pageOpen) return;
    m_pageOpen = false;
    const std::uint32_t page = m_file.Reserve(), contents = m_file.Reserve();
    // The returned number is used as the page's parent.
    const std::uint32_t parent = m_file.AddPage(page);
    m_file.WriteStream(contents, "", m_page, true);
    std::string fonts, images;
    for (const auto& [name, object] : m_resources) {
      std::string& into = name[1] == 'I' ? images : fonts;
      into += name + " " + std::to_string(object) + " 0 R ";
    }
    std::string body = "<</Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
                       std::to_string(m_points.width()) + " " + std::to_string(m_points.height()) +
                       "] /Contents " + std::to_string(contents) + " 0 R /Resources <<";
    if (!fonts.empty()) body += "/Font <<" + fonts + ">> ";
    if (!images.empty()) body += "/XObject <<" + images + ">>";
    body += ">>>>";
    m_file.WriteObject(page, body);
  }

  CPdfFile m_file;
  QSize m_points;
  double m_scale;
  bool m_pageOpen = false;
  std::string m_page;
  std::map<std::string, std::uint32_t> m_resources;  // of the page being drawn

  QPen m_pen;
  QBrush m_brush;
  QTransform m_transform;
  bool m_clipEnabled = false;
  CClip m_clip;

  std::vector<std::unique_ptr<CPdfFace>> m_faces;
  std::unordered_map<std::string, std::size_t> m_faceByKey;
  std::vector<std::pair<QRawFont, std::size_t>> m_rawFonts;
  std::unordered_map<std::uint32_t, std::string> m_fontNames;  // resource names by font object
  std::unordered_map<CImageKey, std::uint32_t, CImageKeyHash> m_images, m_oldImages;
};

// pixels is the device size Qt lays out in; points is the media box.
CPdfDevice::CPdfDevice(QSize pixels, QSize points, int dpi)
    : m_pixels(pixels), m_dpi(dpi), m_engine(std::make_unique<CPdfPaintEngine>(points, dpi)) {}

CPdfDevice::~CPdfDevice() = default;

bool CPdfDevice::Open(int fd, const std::string& scratchDir) { return m_engine->Open(fd, scratchDir); }
void CPdfDevice::NewPage() { m_engine->NewPage(); }
bool CPdfDevice::Finish(const std::string& title) { return m_engine->Finish(title); }

void CPdfDevice::DrawGlyphRuns(const QList<QGlyphRun>& runs, const QString& text, QPointF origin,
                               const QTransform& transform, const std::optional<QRectF>& clip,
                               const QColor& color) {
  m_engine->DrawGlyphRuns(runs, text, origin, transform, clip, color);
}

QPaintEngine* CPdfDevice::paintEngine() const { return m_engine.get(); }

// Reports the page in device pixels at m_dpi, so a painter on the device lays out in the units the
// engine writes. Millimetres are pixels × 25.4 / dpi: 2100 pixels at 254 dpi give 210 mm.
int CPdfDevice::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth:
      return m_pixels.width();
    case PdmHeight:
      return m_pixels.height();
    case PdmWidthMM:
      return qRound(m_pixels.width() * 25.4 / m_dpi);
    case PdmHeightMM:
      return qRound(m_pixels.height() * 25.4 / m_dpi);
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return m_dpi;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return int(devicePixelRatioFScale());
    default:
      return QPaintDevice::metric(metric);
  }
}

}  // namespace platform::gdi
