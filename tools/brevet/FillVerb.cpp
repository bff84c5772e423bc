// brevet fill: the ticket prepared as the control prepares it, as JSON.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brevet/fill/CTicketDocument.h"
#include "platform/codepage/CodePage.h"
#include "tools/brevet/Cli.h"

namespace {

using json = nlohmann::ordered_json;

std::string Utf8(const std::string& codePageText) { return platform::CodePageToUtf8(codePageText); }

json PageSettingsJson(const CPageLayout& page) {
  return json{{"width", page.m_width},
              {"height", page.m_height},
              {"leftMargin", page.m_leftMargin},
              {"rightMargin", page.m_rightMargin},
              {"topMargin", page.m_topMargin},
              {"bottomMargin", page.m_bottomMargin},
              {"paperPadding", page.m_paperPadding},
              {"fontName", Utf8(page.m_fontName)},
              {"fontSize", page.m_fontSize},
              {"backImage", Utf8(page.m_backImage)},
              {"printMode", page.m_printMode},
              {"paperSize", page.m_paperSize}};
}

json FontSetJson(const CFontSet& fontSet) {
  return json{{"setName", Utf8(fontSet.m_setName)},
              {"fontName", Utf8(fontSet.m_fontName)},
              {"fontSize", fontSet.m_fontSize},
              {"charPad", fontSet.m_charPad},
              {"bold", fontSet.m_bold},
              {"underline", fontSet.m_underline}};
}

json LabelJson(const CLayoutLabel& label) {
  return json{{"name", Utf8(label.m_name)},
              {"kind", label.m_kind},
              {"text", Utf8(label.m_text)},
              {"left", label.m_left},
              {"top", label.m_top},
              {"labelWidth", label.m_labelWidth},
              {"labelHeight", label.m_labelHeight},
              {"fontSet", Utf8(label.m_fontSet)},
              {"textAlign", label.m_textAlign},
              {"printable", label.m_printable}};
}

void Write(const std::string& text) { cli::WriteStandardOutput(text); }

// Streams the pages one by one: a large document never exists twice, once as JSON.
void WriteDocument(const CTicketDocument& document) {
  json fontSets = json::array();
  for (const auto& fontSet : document.m_fontSets) fontSets.push_back(FontSetJson(*fontSet));
  Write("{\"pageSettings\":" + PageSettingsJson(*document.m_pageSettings).dump() +
        ",\n\"fontSets\":" + fontSets.dump() + ",\n\"firstPage\":" + std::to_string(document.FirstPage()) +
        ",\n\"lastPage\":" + std::to_string(document.LastPage()) + ",\n\"pages\":[");
  bool first = true;
  for (const auto& page : document.m_pages) {
    json labels = json::array();
    for (const CLayoutLabel& label : page->m_labels) labels.push_back(LabelJson(label));
    Write((first ? "\n" : ",\n") + json{{"labels", std::move(labels)}}.dump());
    first = false;
  }
  Write("]}\n");
}

int RunFill(const std::vector<std::string>& args) {
  cli::CArgs parsed = cli::ParseArgs(args, {"template", "data"}, {"summary"});
  std::string templatePath = cli::Require(parsed, "template");
  std::string dataPath = cli::Require(parsed, "data");

  CTicketDocument document;
  if (!cli::PrepareTicket(templatePath, dataPath, document)) return cli::kExitMessage;

  if (parsed.Has("summary")) {
    std::size_t labels = 0;
    for (const auto& page : document.m_pages) labels += page->m_labels.size();
    std::printf("pages %d labels %zu fontSets %zu\n", document.GetPageCount(), labels,
                document.m_fontSets.size());
  } else {
    WriteDocument(document);
  }
  return cli::kExitOk;
}

const cli::CVerb kFill("fill", "--template T.xml --data D.xml [--summary]", &RunFill);

}  // namespace
