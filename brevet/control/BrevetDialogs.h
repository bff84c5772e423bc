#pragma once
// The module's dialogs: the about box (dialog 1) and the property page (dialog 200), built as Qt
// dialogs from their templates.
#include <QDialog>
#include <memory>

#include "platform/ui/DialogTemplate.h"

const platform::ui::CDialogTemplate& AboutBoxTemplate();
const platform::ui::CDialogTemplate& PropPageTemplate();

// Widgets need a widget application (QApplication): callers check CanShowDialogs, or make one.
//
// A dialog of the module from its template, with the module's icons. Controls are found by id
// (platform::ui::GetDlgItem).
std::unique_ptr<QDialog> CreateModuleDialog(const platform::ui::CDialogTemplate& dialog,
                                            QWidget* parent = nullptr);

// The property frame a host shows for the control: the page (caption string 200) on a tab, and
// the buttons OK, Cancel and Apply.
std::unique_ptr<QDialog> CreatePropertyFrame(QWidget* parent = nullptr);

// True when dialogs can be answered by a user (a widget application on a real display).
bool CanShowDialogs();

// Shows the about box (dialog 1) modally when the process has a widget application; false,
// showing nothing, when it has none.
bool ShowAboutDialog();
