// brevet fill: the ticket prepared as the control prepares it, as JSON.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brevet/fill/CTicketDocument.h"
#include "platform/codepage/CodePage.h"
#include "tools/brevet/Cli.h"
#include "tools/brevet/TicketStream.h"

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

std::string PageJson(const CPreparedLayout& page) {
  json labels = json::array();
  for (const CLayoutLabel& label : page.m_labels) labels.push_back(LabelJson(label));
  return json{{"labels", std::move(labels)}}.dump();
}

// Streams the pages as they are filled, one at a time: a document of any size is never held, neither
// as pages nor as JSON. The output range follows the pages, once their number is known. Nothing is
// written before the first page is ready, so data that fails from its first record writes nothing.
int RunFill(const std::vector<std::string>& args) {
  cli::CArgs parsed = cli::ParseArgs(args, {"template", "data"}, {"summary"});
  std::string templatePath = cli::Require(parsed, "template");
  std::string dataPath = cli::Require(parsed, "data");
  const bool summary = parsed.Has("summary");

  cli::CTicketStream stream;
  if (!stream.Open(templatePath, dataPath)) return cli::kExitMessage;
  const CTicketDocument& document = stream.Document();
  std::size_t pages = 0, labels = 0;
  auto writeHead = [&] {
    json fontSets = json::array();
    for (const auto& fontSet : document.m_fontSets) fontSets.push_back(FontSetJson(*fontSet));
    Write("{\"pageSettings\":" + PageSettingsJson(*document.m_pageSettings).dump() +
          ",\n\"fontSets\":" + fontSets.dump() + ",\n\"pages\":[");
  };
  const cli::EStreamEnd end = stream.Run({}, [&](const CPreparedLayout& page, std::size_t) {
    labels += page.m_labels.size();
    if (!summary) {
      if (pages == 0) writeHead();
      Write((pages == 0 ? "\n" : ",\n") + PageJson(page));
    }
    ++pages;
  });
  if (end != cli::EStreamEnd::kDone) {
    std::fflush(stdout);
    return cli::kExitMessage;
  }
  if (summary) {
    std::printf("pages %zu labels %zu fontSets %zu\n", pages, labels, document.m_fontSets.size());
  } else {
    if (pages == 0) writeHead();
    // An empty document's range is first 0, last -1, as the control's is.
    Write("],\n\"firstPage\":0,\n\"lastPage\":" + std::to_string(static_cast<long long>(pages) - 1) + "}\n");
  }
  return cli::kExitOk;
}
const cli::CVerb kFill("fill", "--template T.xml --data D.xml [--summary]", &RunFill);

}  // namespace
