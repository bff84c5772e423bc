#pragma once
// The property panel: the fields of the current label, each change one edit of the document.

#include <QWidget>

#include "tools/designer/DesignDocument.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CPropertyPanel : public QWidget {
  Q_OBJECT

 public:
  explicit CPropertyPanel(QWidget* parent = nullptr);
  // Shows label index of document (-1: none) and enables the fields when it can be edited.
  void Show(CDesignDocument* document, int index);

  QComboBox* AlignBox() const { return m_align; }

 signals:
  void DocumentEdited();

 private:
  void Apply();

  CDesignDocument* m_document = nullptr;
  int m_index = -1;
  bool m_filling = false;
  QLineEdit* m_name;
  QComboBox* m_kind;
  QLineEdit* m_text;
  QSpinBox *m_left, *m_top, *m_width, *m_height;
  QComboBox* m_fontSet;
  QComboBox* m_align;
  QCheckBox* m_printable;
};

// The alignment codes the renderer knows, in the panel's order: left, right, centred.
int AlignCode(int row);
int AlignRow(int code);
