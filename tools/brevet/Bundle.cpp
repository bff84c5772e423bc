/*
 * Packs a template and its data into one ticket bundle and unpacks it again, and registers the
 * bundle verb that writes such a bundle to standard output. MakeBundle turns each code-page text
 * into UTF-8, escapes it as XML character data and checks its size before it writes the fixed
 * envelope around the two texts. ReadBundle parses a bundle file and takes back the character data
 * of its <template> and <data> elements.
 */
#include "tools/brevet/Bundle.h"

#include <cstdint>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"
#include "tools/brevet/Cli.h"

namespace cli {

bool MakeBundle(std::string_view templateText, std::string_view dataText, std::string& bundle,
                std::string& errorText) {
  const std::string templateEscaped = platform::EscapeXmlText(platform::CodePageToUtf8(templateText));
  const std::string dataEscaped = platform::EscapeXmlText(platform::CodePageToUtf8(dataText));
  // Each file is one text of the bundle: beyond the size of one text it could not be read back.
  for (const std::string* escaped : {&templateEscaped, &dataEscaped}) {
    // The limit is measured on the escaped UTF-8 bytes, so the growth from conversion and escaping
    // counts against it. The template is checked first, so when both texts are too large the
    // message names the template.
    if (escaped->size() > platform::kMaxXmlPieceBytes) {
      errorText =
          std::string(escaped == &templateEscaped ? "the template" : "the data") +
          " is too large for a ticket bundle: " + platform::XmlLimitWords(platform::EXmlLimit::kPiece);
      return false;
    }
  }
  bundle = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ticketBundle version=\"1\">\n<template>";
  bundle += templateEscaped;
  bundle += "</template>\n<data>";
  bundle += dataEscaped;
  bundle += "</data>\n</ticketBundle>\n";
  return true;
}

bool ReadBundle(const std::string& path, std::string& templateText, std::string& dataText,
                std::string& errorText) {
  std::string text;
  if (!ReadTextFile(path, text, errorText)) return false;
  const std::string name = IsStandardStream(path) ? "standard input" : path;
  platform::CXmlDocument document;
  std::int32_t failure = 0;
  if (!document.Create(failure) || !document.LoadXml(text)) {
    errorText =
        name + " is not a ticket bundle: " +
        (document.OverLimit() != platform::EXmlLimit::kNone ? platform::XmlLimitWords(document.OverLimit())
                                                            : std::string("not well-formed XML"));
    return false;
  }
  // Swapping with an empty string releases the file's bytes once the parsed document holds the
  // text, instead of keeping both copies until the function returns.
  std::string().swap(text);
  const platform::CXmlNode root = document.DocumentElement();
  if (!root.NameIs("ticketBundle")) {
    errorText = name + " is not a ticket bundle: its root is not <ticketBundle>";
    return false;
  }
  bool haveTemplate = false, haveData = false;
  // Only the first <template> and the first <data> are taken, in either order; repeated elements
  // and other children are passed over.
  for (platform::CXmlNode child = root.FirstChild(); child; child = child.NextSibling()) {
    if (child.NameIs("template") && !haveTemplate) {
      templateText = child.Text();
      haveTemplate = true;
    } else if (child.NameIs("data") && !haveData) {
      dataText = child.Text();
      haveData = true;
    }
  }
  if (!haveTemplate || !haveData) {
    errorText = name + " is not a ticket bundle: it needs a <template> and a <data>";
    return false;
  }
  return true;
}

namespace {

int RunBundle(const std::vector<std::string>& args) {
  // Both options take values and there are no flags; a missing option makes Require throw a usage
  // error before any file is read.
  const CArgs parsed = ParseArgs(args, {"template", "data"}, {});
  std::string templateText, dataText, error;
  if (!ReadTextFile(Require(parsed, "template"), templateText, error) ||
      !ReadTextFile(Require(parsed, "data"), dataText, error)) {
    ShowHostError(error);
    return kExitMessage;
  }
  std::string bundle;
  if (!MakeBundle(templateText, dataText, bundle, error)) {
    ShowHostError(error);
    return kExitMessage;
  }
  WriteStandardOutput(bundle);
  return kExitOk;
}

const CVerb kBundle("bundle", "--template T.xml --data D.xml", &RunBundle);

}  // namespace
}  // namespace cli
