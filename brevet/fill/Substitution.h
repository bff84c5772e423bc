#pragma once
// References in field-text labels: $P{parameter} $F{field} $FN{function} $FR{row} $FD{column}.
// Every search respects the code page's double-byte characters.

#include <string>
#include <string_view>

class CLayout;
class CDataSet;

// The text between the first opening marker and the first closing marker at or after it; empty
// when either is missing or they touch.
std::string ExtractBetween(std::string_view text, std::string_view opening, std::string_view closing);
// Replaces every reference to the first named parameter by its default value (unchanged when the
// template has no such parameter).
void SubstituteParameter(std::string& text, const CLayout& layout);
// Replaces every reference to the first named function when it is the current date ("CurrDate").
void ApplyFunctionReference(std::string& text);
// The current UTC date as "%d-%02d-%02d".
std::string CurrentDateText();

// Outcome of resolving one field-text label against the current record.
struct CResolution {
  enum EKind { kFinal, kExpandRows, kExpandColumns };
  EKind m_kind = kFinal;
  std::string m_name;  // the row or column name of an expansion
};

// Resolves text in place: parameter, then field, else function, else rows and columns.
CResolution ResolveLabelText(std::string& text, const CLayout& layout, const CDataSet& dataSet);
