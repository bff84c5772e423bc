#include "tools/brevet/Bundle.h"

#include <cstdint>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"
#include "tools/brevet/Cli.h"

namespace cli {

std::string MakeBundle(std::string_view templateText, std::string_view dataText) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ticketBundle version=\"1\">\n<template>";
  out += platform::EscapeXmlText(platform::CodePageToUtf8(templateText));
  out += "</template>\n<data>";
  out += platform::EscapeXmlText(platform::CodePageToUtf8(dataText));
  out += "</data>\n</ticketBundle>\n";
  return out;
}

bool ReadBundle(const std::string& path, std::string& templateText, std::string& dataText,
                std::string& errorText) {
  std::string text;
  if (!ReadTextFile(path, text, errorText)) return false;
  const std::string name = IsStandardStream(path) ? "standard input" : path;
  platform::CXmlDocument document;
  std::int32_t failure = 0;
  if (!document.Create(failure) || !document.LoadXml(text)) {
    errorText = name + " is not a ticket bundle: not well-formed XML";
    return false;
  }
  std::string().swap(text);
  const platform::CXmlNode root = document.DocumentElement();
  if (!root.NameIs("ticketBundle")) {
    errorText = name + " is not a ticket bundle: its root is not <ticketBundle>";
    return false;
  }
  bool haveTemplate = false, haveData = false;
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
  const CArgs parsed = ParseArgs(args, {"template", "data"}, {});
  std::string templateText, dataText, error;
  if (!ReadTextFile(Require(parsed, "template"), templateText, error) ||
      !ReadTextFile(Require(parsed, "data"), dataText, error)) {
    ShowHostError(error);
    return kExitMessage;
  }
  WriteStandardOutput(MakeBundle(templateText, dataText));
  return kExitOk;
}

const CVerb kBundle("bundle", "--template T.xml --data D.xml", &RunBundle);

}  // namespace
}  // namespace cli
