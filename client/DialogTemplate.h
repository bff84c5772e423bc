#pragma once
// A modal dialog built from a dialog template: controls placed in dialog units of the
// template's font, converted to pixels with that font's character metrics.
#include <QDialog>
#include <QFont>
#include <QRect>

#include "client/Resources.h"

struct DialogBaseUnits {
  int x;  // average character width, pixels
  int y;  // character cell height, pixels
};

QFont DialogFont(const QString& face, int pointSize, int logicalDpi);
DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base);

class CTemplateDialog : public QDialog {
  Q_OBJECT

 public:
  CTemplateDialog(int templateId, QWidget* parent);

  int DoModal();  // IDOK or IDCANCEL
  QWidget* GetDlgItem(int id) const;

 protected:
  virtual void OnInitDialog() {}
  virtual void OnOK() { accept(); }
  virtual void OnCancel() { reject(); }
  virtual void OnCommand(int) {}

 private:
  void Build(const DialogResource& resource);
};
