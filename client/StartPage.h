#pragma once
#include <QString>

// The start page from ".\halwick.ini" (section "Halwick", key "StartPage"), read into a
// buffer of 1024 characters; the built-in default start page when nothing is stored.
QString ReadStartPage();
// Stores the start page exactly as given; a failed write passes silently.
void WriteStartPage(const QString& startPage);
QString DefaultStartPage();
