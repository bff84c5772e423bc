/*
 * Rewrites the text of a field-text label from the template's parameters and the current record,
 * or reports that the label expands over sub-records. Each reference is found by its marker and
 * the first closing brace at or after that marker. Every occurrence of that exact reference is
 * then replaced.
 */
#include "brevet/fill/Substitution.h"

#include <chrono>
#include <cstdio>

#include "brevet/data/CDataSet.h"
#include "brevet/template/CLayout.h"
#include "platform/codepage/CodePage.h"

namespace {

constexpr std::string_view kClose = "}";

std::string Reference(std::string_view marker, std::string_view name) {
  std::string reference;
  reference.reserve(marker.size() + name.size() + 1);
  reference.append(marker).append(name).append(kClose);
  return reference;
}

}  // namespace

std::string ExtractBetween(std::string_view text, std::string_view opening, std::string_view closing) {
  std::size_t start = platform::FindText(text, opening, 0);
  if (start == std::string_view::npos) return std::string();
  std::size_t end = platform::FindText(text, closing, start);
  std::size_t inner = start + opening.size();
  // The end <= inner test rejects an empty name such as "$F{}". For example, "ab$F{Name}" gives
  // start 2, inner 5 and end 9, which yields "Name".
  if (end == std::string_view::npos || end <= inner) return std::string();
  return std::string(text.substr(inner, end - inner));
}

void SubstituteParameter(std::string& text, const CLayout& layout) {
  std::string name = ExtractBetween(text, "$P{", kClose);
  if (name.empty()) return;
  const CParameter* parameter = layout.FindParameter(name);
  if (parameter == nullptr) return;
  // Only the parameter named first is replaced; the reference to a second, different parameter
  // stays.
  platform::ReplaceAll(text, Reference("$P{", name), parameter->m_defaultValue);
}

void ApplyFunctionReference(std::string& text) {
  std::string name = ExtractBetween(text, "$FN{", kClose);
  // Any name that contains CurrDate qualifies, and its whole reference is replaced by the date.
  if (platform::FindText(name, "CurrDate") == std::string::npos) return;
  platform::ReplaceAll(text, Reference("$FN{", name), CurrentDateText());
}

std::string CurrentDateText() {
  using namespace std::chrono;
  // Days are floored from system_clock, so the date is UTC rather than local.
  year_month_day date{floor<days>(system_clock::now())};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

CResolution ResolveLabelText(std::string& text, const CLayout& layout, const CDataSet& dataSet) {
  CResolution result;
  SubstituteParameter(text, layout);

  std::string field = ExtractBetween(text, "$F{", kClose);
  if (!field.empty()) {
    // A field reference ends resolution, so any function, row or column reference in the same text
    // stays as written.
    platform::ReplaceAll(text, Reference("$F{", field), dataSet.GetValue(field));
    return result;
  }
  if (!ExtractBetween(text, "$FN{", kClose).empty()) {
    ApplyFunctionReference(text);
    return result;
  }
  std::string row = ExtractBetween(text, "$FR{", kClose);
  std::string column = ExtractBetween(text, "$FD{", kClose);
  if (!dataSet.HasSubRecords()) {
    // Without sub-records the text is cleared, whatever else it holds.
    text.clear();
  } else if (!row.empty()) {
    result.m_kind = CResolution::kExpandRows;
    result.m_name = std::move(row);
  } else if (!column.empty()) {
    result.m_kind = CResolution::kExpandColumns;
    result.m_name = std::move(column);
  }
  return result;
}
