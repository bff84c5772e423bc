#pragma once
// The designer's window: the page, the property panel, the menus in the workstation program's
// language, and the file, proof and calibration commands.

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTransform>
#include <array>
#include <memory>
#include <string>

#include "brevet/device/SheetCalibration.h"
#include "platform/draw/CDeviceMode.h"
#include "tools/designer/Arrange.h"
#include "tools/designer/DesignDocument.h"

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QSpinBox;
class CPageView;
class CPropertyPanel;

class CMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  CMainWindow();
  ~CMainWindow() override;

  // Each false after telling the user why.
  bool OpenTemplate(const QString& path);
  bool OpenSampleData(const QString& path);
  // dpi > 0: the scan's resolution; else the picture is taken at one pixel per unit until the
  // author gives its scale.
  bool OpenUnderlay(const QString& path, double dpi);
  void SetPrinter(const QString& printer);
  // The control's Scale and PageBottomPadding for proofs and for the marks of the page.
  void SetPrintSetup(int scale, int pageBottomPadding);
  // The ticket of the sample data that fills the page and the proof, from 0.
  void SetSampleRecord(int record);
  // Writes the page's part of the underlay as a BMP at path and names it as the page's background.
  bool MakeUnderlayBackground(const QString& path);
  // Stores the user's calibration of the chosen printer from what was read off its calibration
  // sheet, in one change; a sheet whose readings were entered already is refused. said tells the user.
  bool StoreMeasuredCalibration(const CSheetReadings& readings, QString& said);

  bool Save();
  bool SaveAs(const QString& path);

  CPageView* PageView() const { return m_view; }
  CPropertyPanel* Panel() const { return m_panel; }
  CDesignDocument* Document() const { return m_document.get(); }
  QAction* UndoAction() const { return m_undo; }
  QAction* RedoAction() const { return m_redo; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void Edited();
  void SelectionChanged();
  void UpdateTitle();
  bool ConfirmDiscard();
  void AddLabel(int kind);
  void Duplicate();
  void Delete();
  std::vector<CPlacedLabel> SelectedLabels() const;
  void Align(EAlignEdge edge);
  void Distribute(bool across);
  void EditPage();
  void UnderlayScale();
  void UnderlayAsBackground();
  void PrintProof();
  void PrintCalibrationSheet();
  void EnterMeasurements();
  platform::gdi::CDeviceMode SheetMode() const;
  void Message(const QString& text);

  std::unique_ptr<CDesignDocument> m_document;
  CPageView* m_view;
  CPropertyPanel* m_panel;
  QComboBox* m_printers;
  QSpinBox *m_scale, *m_pageBottomPadding, *m_sampleRecord;
  QLabel* m_status;
  QAction *m_undo, *m_redo, *m_save;
  QImage m_underlay;
  QTransform m_underlayTransform;
  QString m_underlayPath;
  QPointer<QDialog> m_underlayDialog;
  std::string m_sampleData;  // code page
};
