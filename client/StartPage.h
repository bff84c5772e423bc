#pragma once
#include <QString>

// The start page from ".\halwick.ini" (section "Halwick", key "StartPage"), read into a
// buffer of 1024 characters; the built-in default start page when nothing is stored.
QString ReadStartPage();
// Stores the start page exactly as given. False when the settings file could not be written:
// a setting the user confirmed must not be forgotten in silence.
bool WriteStartPage(const QString& startPage);
// Whether the settings file is there at all (a first start has none).
bool SettingsFileExists();
// The settings file's full name, for telling the user.
QString SettingsFilePath();
QString DefaultStartPage();
