/*
 * Reads a script from the compiled-in resources under :/platform/browser/ and puts the text of
 * WrittenDocuments.js in place of each %WRITTEN_DOCUMENTS%; a missing or empty resource gives
 * empty text.
 */
#include "platform/browser/InjectedScript.h"

#include <QFile>

namespace platform {
namespace {

QString ResourceText(const QString& name) {
  QFile file(QStringLiteral(":/platform/browser/") + name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

QString InjectedScriptText(const QString& name) {
  const QString text = ResourceText(name);
  if (text.isEmpty()) return text;
  return QString(text).replace(QStringLiteral("%WRITTEN_DOCUMENTS%"),
                               ResourceText(QStringLiteral("WrittenDocuments.js")));
}

}  // namespace platform
