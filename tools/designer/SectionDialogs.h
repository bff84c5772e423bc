#pragma once
// The editors of a template's font sets and parameters: one table each, a row per item, rows added
// and removed; OK makes the whole table one edit of the document.

class QWidget;
class CDesignDocument;

// Each true when the document changed.
bool EditFontSets(QWidget* parent, CDesignDocument& document);
bool EditParameters(QWidget* parent, CDesignDocument& document);
