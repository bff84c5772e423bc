#pragma once
// The scripts the browser injects into pages, compiled in as resources.
#include <QString>

namespace platform {

// The text of the script resource (":/platform/browser/NAME"), with the part that brings documents
// written by script their own copy of it filled in; empty if the resource is missing.
QString InjectedScriptText(const QString& name);

}  // namespace platform
