// brevet fill: the prepared document as JSON, after the same checks as the control makes before drawing.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brevet/data/CXMLDataSet.h"
#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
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

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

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
    for (const auto& label : page->m_labels) labels.push_back(LabelJson(*label));
    Write((first ? "\n" : ",\n") + json{{"labels", std::move(labels)}}.dump());
    first = false;
  }
  Write("]}\n");
}

int RunFill(const std::vector<std::string>& args) {
  cli::CArgs parsed = cli::ParseArgs(args, {"template", "data"}, {"summary"});
  std::string templatePath = cli::Require(parsed, "template");
  std::string dataPath = cli::Require(parsed, "data");

  std::string templateText;
  std::string dataText;
  std::string error;
  if (!cli::ReadTextFile(templatePath, templateText, error) ||
      !cli::ReadTextFile(dataPath, dataText, error)) {
    cli::ShowHostError(error);
    return cli::kExitMessage;
  }

  // The control's checks, in its order and with its texts.
  if (templateText.empty()) {
    cli::ShowMessage(platform::Utf8ToCodePage("对不起，打印模板未设置！"));
    return cli::kExitMessage;
  }
  if (dataText.empty()) {
    cli::ShowMessage(platform::Utf8ToCodePage("对不起，打印数据为空！"));
    return cli::kExitMessage;
  }
  CLayout layout;
  if (!layout.Load(templateText)) {
    cli::ShowMessage(platform::Utf8ToCodePage("对不起，模板格式错误！"));
    return cli::kExitMessage;
  }
  templateText = std::string();
  CTicketDocument document;
  {
    auto dataSet = std::make_unique<CXMLDataSet>();
    bool loaded = dataSet->Load(dataText);
    dataText = std::string();
    if (!loaded) {
      cli::ShowMessage(platform::Utf8ToCodePage("对不起，打印数据格式错误！"));
      return cli::kExitMessage;
    }
    document.ResetPages();
    document.FillDocument(layout, *dataSet);
  }

  if (parsed.Has("summary")) {
    std::size_t labels = 0;
    for (const auto& page : document.m_pages) labels += page->m_labels.size();
    std::printf("pages %d labels %zu fontSets %zu\n", document.GetPageCount(), labels,
                document.m_fontSets.size());
  } else {
    WriteDocument(document);
  }
  std::fflush(stdout);
  return cli::kExitOk;
}

const cli::CVerb kFill("fill", "--template T.xml --data D.xml [--summary]", &RunFill);

}  // namespace
