/*
 * Holds one process-wide print dialog handler. ShowPrintDialog prefers an installed handler, then
 * Qt's print dialog when a QApplication exists, and cancels otherwise. The Qt path turns the
 * user's choice into device names and a device mode; FixedPrintDialogAnswer builds a handler that
 * answers without asking.
 */
#include "platform/ui/PrintDialog.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <utility>

#include "platform/ui/DialogOwner.h"

namespace platform::ui {

namespace {

PrintDialogHandler& Handler() {
  static PrintDialogHandler handler;
  return handler;
}

bool ShowQtPrintDialog(unsigned flags, gdi::CDeviceNames& names, gdi::CDeviceMode& mode) {
  // The printer lives in this frame and the dialog only points at it; RunDialog returns after the
  // dialog is gone, so the printer is read afterwards.
  QPrinter printer(QPrinter::HighResolution);
  auto* dialog = new QPrintDialog(&printer, DialogOwner());
  QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
  if (!(flags & kPdNoSelection)) options |= QAbstractPrintDialog::PrintSelection;
  if (!(flags & kPdNoPageNums)) options |= QAbstractPrintDialog::PrintPageRange;
  if (!(flags & kPdHidePrintToFile)) options |= QAbstractPrintDialog::PrintToFile;
  options |= QAbstractPrintDialog::PrintCollateCopies;
  dialog->setOptions(options);
  if (RunDialog(dialog) != QDialog::Accepted) return false;

  // A PDF with a file name is reported as an output file; any other choice is reported by printer
  // name.
  names = gdi::CDeviceNames{};
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
    names.m_outputFile = printer.outputFileName().toStdString();
  } else {
    names.m_deviceName = printer.printerName().toStdString();
  }
  mode = gdi::CDeviceMode{};
  const QPageLayout layout = printer.pageLayout();
  mode.m_orientation =
      layout.orientation() == QPageLayout::Landscape ? gdi::kOrientLandscape : gdi::kOrientPortrait;
  switch (layout.pageSize().id()) {
    case QPageSize::A4:
      mode.m_paperSize = gdi::kPaperA4;
      break;
    case QPageSize::Letter:
      mode.m_paperSize = gdi::kPaperLetter;
      break;
    default: {
      const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
      mode.m_paperSize = gdi::kPaperUser;
      // Sizes are in tenths of a millimetre: a 100 by 150 mm page becomes 1000 and 1500, and both
      // fields are flagged as set.
      mode.m_paperWidth = static_cast<std::int16_t>(mm.width() * 10);
      mode.m_paperLength = static_cast<std::int16_t>(mm.height() * 10);
      mode.m_fields |= gdi::kDmPaperWidth | gdi::kDmPaperLength;
    }
  }
  mode.m_copies = static_cast<std::int16_t>(printer.copyCount());
  mode.m_collate = printer.collateCopies() ? 1 : 0;
  // The values are always filled in, but the collate field is flagged only when the caller asked
  // for copies and collation in the device mode.
  if (flags & kPdUseDevModeCopiesAndCollate) mode.m_fields |= gdi::kDmCollate;
  return true;
}

}  // namespace

PrintDialogHandler SetPrintDialogHandler(PrintDialogHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

bool ShowPrintDialog(unsigned flags, gdi::CDeviceNames& names, gdi::CDeviceMode& mode) {
  if (Handler()) return Handler()(flags, names, mode);
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return ShowQtPrintDialog(flags, names, mode);
  return false;
}

PrintDialogHandler FixedPrintDialogAnswer(std::optional<std::string> printer,
                                          std::optional<std::string> pdfFile) {
  return [printer = std::move(printer), pdfFile = std::move(pdfFile)](unsigned, gdi::CDeviceNames& names,
                                                                      gdi::CDeviceMode& mode) {
    names = gdi::CDeviceNames{};
    mode = gdi::CDeviceMode{};
    // A printer name wins over a PDF file; the flags are not looked at.
    if (printer) {
      names.m_deviceName = *printer;
    } else if (pdfFile) {
      names.m_outputFile = *pdfFile;
    } else {
      return false;
    }
    return true;
  };
}

}  // namespace platform::ui
