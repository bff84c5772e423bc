#pragma once
// A modal dialog of the program, built from its dialog template; its buttons call OnOK, OnCancel or
// OnCommand.
#include <QDialog>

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
};

// A modal message box captioned with the application title, an OK button only.
void AfxMessageBox(const QString& text, QWidget* parent = nullptr);
void AfxMessageBox(int stringId, QWidget* parent = nullptr);
