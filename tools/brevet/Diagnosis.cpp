/*
 * Says where a template or data text that the control refused is wrong, as one "FILE:LINE: what"
 * line on stderr. TicketMessageOf recognises the refusal message. ExplainRefusal reports an empty
 * file without a line, otherwise a parse problem with its line. For a data-format refusal that
 * still parses, it reports the first record column missing an attribute.
 */
#include "tools/brevet/Diagnosis.h"

#include <cstdio>

#include "brevet/data/CRecordReader.h"
#include "platform/xml/XmlDocument.h"
#include "tools/brevet/Cli.h"

namespace cli {

namespace {

using platform::CXmlNode;

// The first column, in record or subrecord at any depth, that lacks one of its two attributes.
CXmlNode ColumnWithoutAttributes(const CXmlNode& record) {
  // Searches depth-first in child order, descending into a subrecord before its later siblings, so
  // the column found is the first in document order.
  for (CXmlNode child = record.FirstChild(); child; child = child.NextSibling()) {
    std::string value;
    if (child.NameIs("column") &&
        (!child.GetAttribute("name", value) || !child.GetAttribute("value", value))) {
      return child;
    }
    if (child.NameIs("subrecord")) {
      if (CXmlNode found = ColumnWithoutAttributes(child)) return found;
    }
  }
  return CXmlNode();
}

}  // namespace

void SayAt(const std::string& path, int line, const std::string& what) {
  std::string text = FileLabel(path);
  if (line > 0) text += ":" + std::to_string(line);
  text += ": " + what + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string FileLabel(const std::string& path) { return IsStandardStream(path) ? "<stdin>" : path; }

std::optional<ETicketMessage> TicketMessageOf(std::string_view codePageText) {
  for (ETicketMessage message :
       {ETicketMessage::kNoTemplate, ETicketMessage::kNoData, ETicketMessage::kTemplateFormat,
        ETicketMessage::kDataFormat, ETicketMessage::kTemplateOverLimit, ETicketMessage::kDataOverLimit}) {
    // Exact comparison with each message's code-page text; any other text yields nullopt.
    if (codePageText == TicketMessageText(message)) return message;
  }
  return std::nullopt;
}

void ExplainRefusal(ETicketMessage message, const std::string& path, std::string_view codePageText) {
  switch (message) {
    case ETicketMessage::kNoTemplate:
    case ETicketMessage::kNoData:
      SayAt(path, 0, "文件是空的");
      return;
    case ETicketMessage::kTemplateFormat:
    case ETicketMessage::kDataFormat:
    case ETicketMessage::kTemplateOverLimit:
    case ETicketMessage::kDataOverLimit:
      break;
  }
  if (const auto problem = platform::FindXmlProblem(codePageText)) {
    SayAt(path, problem->m_line, problem->m_text);
    return;
  }
  // A template-format or over-limit refusal whose text parses gets no further explanation.
  if (message != ETicketMessage::kDataFormat) return;
  platform::CXmlDocument document;
  std::int32_t failure = 0;
  // A document that cannot be created or loaded stays silent.
  if (!document.Create(failure) || !document.LoadXml(codePageText)) return;
  for (CXmlNode child = document.DocumentElement().FirstChild(); child; child = child.NextSibling()) {
    // Only direct children of the root named record are searched.
    if (!child.NameIs("record")) continue;
    if (const CXmlNode column = ColumnWithoutAttributes(child)) {
      SayAt(path, column.Line(), kColumnWithoutAttributes);
      return;
    }
  }
}

}  // namespace cli
