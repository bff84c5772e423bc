/*
 * Edits one label of a design document through a form of name, kind, text, position, size, font
 * set, alignment and printing. Show loads a label into the widgets with m_filling set, so the
 * change signals fired by those setters do not write back. Once filled, each widget change calls
 * Apply. Apply rebuilds the whole label from every widget and hands it to SetLabel, emitting
 * DocumentEdited when the document accepts it. The kind list's row number is used directly as the
 * label's kind code, so its order must match those codes.
 */
#include "tools/designer/PropertyPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <climits>

#include "platform/codepage/CodePage.h"

namespace {

QString FromCodePage(const std::string& text) {
  return QString::fromStdString(platform::CodePageToUtf8(text));
}
std::string ToCodePage(const QString& text) { return platform::Utf8ToCodePage(text.toStdString()); }

// Turning keyboard tracking off makes valueChanged fire when editing finishes rather than on each
// keystroke, so typing a number gives one edit.
QSpinBox* NumberBox() {
  auto* box = new QSpinBox;
  box->setRange(-99999, 99999);
  box->setKeyboardTracking(false);
  return box;
}

}  // namespace

// Row 0 is left alignment, stored as code 0. AlignRow maps any code other than right or center to
// row 0.
int AlignCode(int row) { return row == 1 ? kAlignRight : row == 2 ? kAlignCenter : 0; }
int AlignRow(int code) { return code == kAlignRight ? 1 : code == kAlignCenter ? 2 : 0; }

CPropertyPanel::CPropertyPanel(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  m_name = new QLineEdit;
  m_kind = new QComboBox;
  m_kind->addItems({QStringLiteral("静态文本"), QStringLiteral("字段文本"), QStringLiteral("区域线条"),
                    QStringLiteral("图像")});
  m_text = new QLineEdit;
  m_left = NumberBox();
  m_top = NumberBox();
  m_width = NumberBox();
  m_height = NumberBox();
  m_fontSet = new QComboBox;
  m_fontSet->setEditable(true);
  m_align = new QComboBox;
  m_align->addItems({QStringLiteral("左对齐"), QStringLiteral("右对齐"), QStringLiteral("居中")});
  m_printable = new QCheckBox(QStringLiteral("打印"));
  form->addRow(QStringLiteral("名称"), m_name);
  form->addRow(QStringLiteral("类型"), m_kind);
  form->addRow(QStringLiteral("文本"), m_text);
  form->addRow(QStringLiteral("左"), m_left);
  form->addRow(QStringLiteral("上"), m_top);
  form->addRow(QStringLiteral("宽"), m_width);
  form->addRow(QStringLiteral("高"), m_height);
  form->addRow(QStringLiteral("字体设置"), m_fontSet);
  form->addRow(QStringLiteral("对齐"), m_align);
  form->addRow(QString(), m_printable);
  connect(m_name, &QLineEdit::editingFinished, this, &CPropertyPanel::Apply);
  connect(m_text, &QLineEdit::editingFinished, this, &CPropertyPanel::Apply);
  for (QSpinBox* box : {m_left, m_top, m_width, m_height})
    connect(box, &QSpinBox::valueChanged, this, &CPropertyPanel::Apply);
  connect(m_kind, &QComboBox::currentIndexChanged, this, &CPropertyPanel::Apply);
  connect(m_align, &QComboBox::currentIndexChanged, this, &CPropertyPanel::Apply);
  connect(m_fontSet, &QComboBox::currentTextChanged, this, &CPropertyPanel::Apply);
  connect(m_printable, &QCheckBox::toggled, this, &CPropertyPanel::Apply);
  // The panel starts empty and disabled until a label is shown.
  Show(nullptr, -1);
}

void CPropertyPanel::Show(CDesignDocument* document, int index) {
  m_filling = true;
  m_document = document;
  // An index outside the document, or no document, gives -1, which clears the text fields and
  // disables the panel.
  m_index = document && index >= 0 && index < document->LabelCount() ? index : -1;
  m_fontSet->clear();
  if (m_index < 0) {
    for (QLineEdit* edit : {m_name, m_text}) edit->clear();
    setEnabled(false);
    m_filling = false;
    return;
  }
  const CLayoutLabel& label = document->Label(m_index);
  // The default font set comes first, then the layout's own sets. The combo is editable, so
  // setCurrentText below can show a name that is not in the list.
  m_fontSet->addItem(FromCodePage(DefaultFontSetName()));
  for (const auto& set : document->Layout().m_fontSets) m_fontSet->addItem(FromCodePage(set->m_setName));
  m_name->setText(FromCodePage(label.m_name));
  m_kind->setCurrentIndex(label.m_kind);
  m_text->setText(FromCodePage(label.m_text));
  m_text->setCursorPosition(0);
  m_left->setValue(label.m_left);
  m_top->setValue(label.m_top);
  m_width->setValue(label.m_labelWidth);
  m_height->setValue(label.m_labelHeight);
  m_fontSet->setCurrentText(FromCodePage(label.m_fontSet));
  m_align->setCurrentIndex(AlignRow(label.m_textAlign));
  m_printable->setChecked(label.m_printable);
  // A label that is not editable is shown with the panel disabled, so it cannot be changed from
  // here.
  setEnabled(document->IsEditable(m_index));
  m_filling = false;
}

void CPropertyPanel::Apply() {
  if (m_filling || !m_document || m_index < 0) return;
  // All fields are read back from the widgets, so a change in one widget also writes the values
  // the others show.
  CLayoutLabel label = m_document->Label(m_index);
  label.m_name = ToCodePage(m_name->text());
  label.m_kind = m_kind->currentIndex();
  label.m_text = ToCodePage(m_text->text());
  label.m_left = m_left->value();
  label.m_top = m_top->value();
  label.m_labelWidth = m_width->value();
  label.m_labelHeight = m_height->value();
  const std::string fontSet = ToCodePage(m_fontSet->currentText());
  // An empty font set reads as the default one.
  label.m_fontSet = fontSet.empty() ? DefaultFontSetName() : fontSet;
  // Alignment codes the panel does not offer stay as they are until another is chosen.
  if (AlignRow(label.m_textAlign) != m_align->currentIndex())
    label.m_textAlign = AlignCode(m_align->currentIndex());
  label.m_printable = m_printable->isChecked();
  if (m_document->SetLabel(m_index, label)) emit DocumentEdited();
}
