/*
 * Turns each recorded surface operation into a single-line JSON object and passes it to the
 * platform's trace output, but only while platform tracing is on. Keys follow the op's argument
 * order after "surface" and "op". Integers are written bare, and texts are converted from the code
 * page to UTF-8 and escaped.
 */
#include "brevet/output/CJsonTrace.h"

#include <cstdio>

#include "platform/codepage/CodePage.h"
#include "platform/draw/Trace.h"

namespace {

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string CJsonTrace::ToJson(const CSurfaceOp& op) {
  std::string line = "{\"surface\":" + std::to_string(op.m_surface) + ",\"op\":";
  AppendJsonString(line, op.m_name);
  for (const auto& [name, value] : op.m_args) {
    line += ',';
    AppendJsonString(line, name);
    line += ':';
    if (const auto* number = std::get_if<long long>(&value)) {
      line += std::to_string(*number);
    } else {
      AppendJsonString(line, platform::CodePageToUtf8(std::get<std::string>(value)));
    }
  }
  line += '}';
  return line;
}

// When tracing is off, ToJson is not called, so no string is built.
void CJsonTrace::Record(const CSurfaceOp& op) {
  if (platform::gdi::IsTracing()) platform::gdi::EmitTrace(ToJson(op));
}
