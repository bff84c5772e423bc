/*
 * Turns the features text of a script-opened dialog into sizes, places and switches, then builds a
 * dialog window holding its own browser, sized and placed by them. Every way of closing goes
 * through Finish, which asks the dialog's page for its return value through a function named per
 * browser by the page habits. Complete then hands that value to the caller's callback once and
 * closes the window. If the page gives no answer within the wait, the timer completes with an
 * empty value; destruction completes with an empty value without closing again.
 */
#include "platform/browser/HtmlDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "platform/browser/PageHabits.h"

namespace platform {
namespace {

// The engine's pixels are CSS pixels: 96 a inch.
std::optional<int> Length(const QString& text) {
  // The number may be negative or fractional and the unit may be omitted (then pixels); spaces
  // around either are allowed, and units match in any case.
  static const QRegularExpression number(
      QStringLiteral("^\\s*(-?\\d+(?:\\.\\d+)?)\\s*(px|pt|em|in|cm|mm)?\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = number.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const double value = m.captured(1).toDouble();
  const QString unit = m.captured(2).toLower();
  double pixels = value;
  // Traced: "12pt" gives 12*96/72 = 16, and "2.5cm" gives about 94.49, rounded to 94.
  if (unit == QLatin1String("pt")) pixels = value * 96 / 72;
  if (unit == QLatin1String("em")) pixels = value * 16;
  if (unit == QLatin1String("in")) pixels = value * 96;
  if (unit == QLatin1String("cm")) pixels = value * 96 / 2.54;
  if (unit == QLatin1String("mm")) pixels = value * 96 / 25.4;
  // Values past ±100000 pixels are rejected, so qRound always yields a value well within int.
  if (pixels < -100000 || pixels > 100000) return std::nullopt;
  return qRound(pixels);
}

std::optional<bool> Switch(const QString& text) {
  const QString t = text.trimmed().toLower();
  // Any other word gives no value, so the caller keeps its default.
  if (t == QLatin1String("yes") || t == QLatin1String("1") || t == QLatin1String("on")) return true;
  if (t == QLatin1String("no") || t == QLatin1String("0") || t == QLatin1String("off")) return false;
  return std::nullopt;
}

// How long a closing dialog waits for its page to hand over the return value.
constexpr int kReturnWaitMs = 3000;

}  // namespace

CDialogFeatures CDialogFeatures::Parse(const QString& text) {
  CDialogFeatures features;
  // Names and values split at the first ':' or '=', and names are compared in lower case, so
  // "dialogWidth=400px" and "DIALOGWIDTH:400px" are read alike; entries with neither sign are
  // skipped.
  for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype at = entry.indexOf(QRegularExpression(QStringLiteral("[:=]")));
    if (at < 0) continue;
    const QString name = entry.left(at).trimmed().toLower();
    const QString value = entry.mid(at + 1);
    if (name == QLatin1String("dialogwidth")) {
      // Zero or negative sizes are ignored, while dialogLeft and dialogTop may be negative.
      if (auto v = Length(value); v && *v > 0) features.m_width = v;
    } else if (name == QLatin1String("dialogheight")) {
      if (auto v = Length(value); v && *v > 0) features.m_height = v;
    } else if (name == QLatin1String("dialogleft")) {
      features.m_left = Length(value);
    } else if (name == QLatin1String("dialogtop")) {
      features.m_top = Length(value);
    } else if (name == QLatin1String("center")) {
      if (auto v = Switch(value)) features.m_center = *v;
    } else if (name == QLatin1String("resizable")) {
      if (auto v = Switch(value)) features.m_resizable = *v;
    }
  }
  return features;
}

CHtmlDialog::CHtmlDialog(CWebBrowser* caller, const QUrl& url, const QString& arguments,
                         const CDialogFeatures& features, bool modal, Done done)
    : QDialog(caller != nullptr ? caller->window() : nullptr), m_caller(caller), m_done(std::move(done)) {
  setObjectName(QStringLiteral("HtmlDialog"));
  // The dialog deletes itself once closed; Complete has already run by then, so the destructor's
  // call to it does nothing.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(modal ? Qt::WindowModal : Qt::NonModal);
  setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_browser = new CWebBrowser(this);
  m_browser->SetEventSink(this);
  layout->addWidget(m_browser);
  // Attached before navigating, so the injected script is in place when the first document is
  // created.
  CPageHabits::Instance().AttachBrowser(m_browser, arguments);

  // The features give the page's size; the frame goes around it.
  const QSize size(features.m_width.value_or(kDefaultWidth), features.m_height.value_or(kDefaultHeight));
  resize(size);
  if (!features.m_resizable) setFixedSize(size);
  const QWidget* over = parentWidget();
  const QScreen* screen =
      over != nullptr && over->screen() != nullptr ? over->screen() : QGuiApplication::primaryScreen();
  QPoint place;
  // Centred whenever center is on, which is the default, so dialogLeft alone still centres; e.g.
  // over a frame at (0,0) sized 1000x800, whose centre Qt gives as (499,399), a 640x480 dialog
  // goes to (179,159).
  if (features.m_center || (!features.m_left && !features.m_top)) {
    const QRect area = over != nullptr
                           ? over->frameGeometry()
                           : (screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
    place = area.center() - QPoint(size.width() / 2, size.height() / 2);
  } else {
    // A missing one of the two coordinates becomes 0.
    place = QPoint(features.m_left.value_or(0), features.m_top.value_or(0));
  }
  move(place);
  m_browser->Navigate(url.toString());
  show();
}

CHtmlDialog::~CHtmlDialog() {
  // Events stop reaching the dying dialog; Complete without closing still calls the callback once,
  // with no value, if nothing did before.
  m_browser->SetEventSink(nullptr);
  Complete(QString(), false);
}

void CHtmlDialog::OnBrowserEvent(CWebBrowser&, int dispId, QVariantList& args) {
  switch (dispId) {
    case DISPID_TITLECHANGE:
      setWindowTitle(args.value(0).toString());
      break;
    case DISPID_WINDOWCLOSING:
      Finish();
      break;
    case DISPID_NEWWINDOW2:
      // Windows the dialog's page opens are the program's, as the caller's are.
      if (m_caller && m_caller->EventSink() != nullptr) {
        m_caller->EventSink()->OnBrowserEvent(*m_caller, dispId, args);
      } else if (args.size() > 1) {
        args[1] = true;
      }
      break;
    default:
      break;
  }
}

void CHtmlDialog::closeEvent(QCloseEvent* event) {
  if (m_completed) {
    event->accept();
    return;
  }
  // Before completion the close is held back so the page can be asked first; Complete's own close
  // then comes back here and is accepted.
  event->ignore();
  Finish();
}

void CHtmlDialog::done(int result) {
  if (m_completed) {
    QDialog::done(result);
  } else {
    // Esc, accept and reject all arrive here, so they wait for the return value like a close does.
    Finish();
  }
}

void CHtmlDialog::Finish() {
  // Further close requests while the answer is awaited do nothing.
  if (m_finishing) return;
  m_finishing = true;
  // The page is asked for its return value while it still lives.
  QPointer<CHtmlDialog> self(this);
  const QString reader = CPageHabits::Instance().ReturnValueReader(m_browser);
  m_browser->View()->page()->runJavaScript(
      QStringLiteral("typeof window.%1 === 'function' ? window.%1() : null").arg(reader),
      QWebEngineScript::MainWorld, [self](const QVariant& value) {
        // The dialog may be deleted before the engine answers, hence the weak pointer; a
        // non-string answer counts as none.
        if (self) self->Complete(value.typeId() == QMetaType::QString ? value.toString() : QString());
      });
  // Whichever of the answer or this timeout comes first completes; the other is ignored by
  // m_completed.
  QTimer::singleShot(kReturnWaitMs, this, [this] { Complete(QString()); });
}

void CHtmlDialog::Complete(const QString& returnValue, bool close) {
  if (m_completed) return;
  m_completed = true;
  if (m_done) {
    // The callback is taken out and cleared before it runs, so it can be called only this once.
    const Done done = std::move(m_done);
    m_done = nullptr;
    done(returnValue);
  }
  if (close) this->close();
}

}  // namespace platform
