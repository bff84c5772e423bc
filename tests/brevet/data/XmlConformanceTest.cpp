// The data reader against the W3C XML conformance cases that need no external entities: every case
// that libxml2's own strict parse judges as the catalogue does must be judged the same way by the
// reader (refused: the control then shows its data message; accepted: it reads the records).

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brevet/data/CXMLDataSet.h"
#include "platform/codepage/CodePage.h"

namespace {

struct CCase {
  std::string m_id;
  std::string m_path;
  bool m_wellFormed;
};

std::string Attribute(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

void CollectCases(xmlDocPtr catalogue, xmlNodePtr node, std::vector<CCase>& cases) {
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>("TEST")) != 0) {
      CollectCases(catalogue, child, cases);
      continue;
    }
    std::string type = Attribute(child, "TYPE");
    if ((type != "valid" && type != "invalid" && type != "not-wf") ||
        Attribute(child, "ENTITIES") != "none" || Attribute(child, "VERSION") == "1.1" ||
        Attribute(child, "RECOMMENDATION") == "XML1.1") {
      continue;
    }
    xmlChar* base = xmlNodeGetBase(catalogue, child);
    xmlChar* uri = xmlBuildURI(reinterpret_cast<const xmlChar*>(Attribute(child, "URI").c_str()), base);
    if (uri != nullptr)
      cases.push_back({Attribute(child, "ID"), reinterpret_cast<const char*>(uri), type != "not-wf"});
    xmlFree(uri);
    xmlFree(base);
  }
}

bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// The text as a page script would hand it over: UTF-8, or UTF-16 with a byte-order mark. False when
// the file is neither (a Latin-1 file, say), so the script could not have held the same document.
bool ScriptText(const std::string& bytes, std::string& utf8) {
  utf8 = platform::Utf16ToUtf8(platform::DecodeScriptText(bytes));
  std::string_view body(bytes);
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // Anything but valid UTF-8 or UTF-16 with a mark was changed on the way.
  return utf8 == body || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
}

bool LibXml2Accepts(const std::string& bytes, const std::string& path) {
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  context->vctxt.error = nullptr;  // quiet
  context->vctxt.warning = nullptr;
  xmlDocPtr doc = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), path.c_str(),
                                    nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool accepted = doc != nullptr;
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  return accepted;
}

}  // namespace

TEST(XmlConformance, ReaderJudgesWellFormednessAsLibxml2Does) {
  const std::filesystem::path dist = BREVET_XMLCONF_DIR;
  const std::filesystem::path catalogue = dist / "cleaned" / "xmlconf-flattened.xml";
  if (!std::filesystem::exists(catalogue)) GTEST_SKIP() << "conformance cases not fetched: " << catalogue;
  ASSERT_TRUE(
      platform::SetCodePage(platform::kCodePageUtf8));  // lossless, so the reader sees each case whole

  xmlDocPtr doc =
      xmlReadFile(catalogue.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr);
  // The case URIs are relative to the suite's own folder.
  xmlNodeSetBase(xmlDocGetRootElement(doc),
                 reinterpret_cast<const xmlChar*>((dist / "xmlconf" / "").c_str()));
  std::vector<CCase> cases;
  CollectCases(doc, xmlDocGetRootElement(doc), cases);
  xmlFreeDoc(doc);

  int checked = 0, notScriptText = 0, libxml2Accepts = 0, libxml2Refuses = 0;
  for (const CCase& c : cases) {
    std::string bytes, utf8;
    ASSERT_TRUE(ReadBytes(c.m_path, bytes)) << c.m_id << " " << c.m_path;
    if (!ScriptText(bytes, utf8)) {
      ++notScriptText;
      continue;
    }
    if (LibXml2Accepts(bytes, c.m_path) != c.m_wellFormed) {
      ++(c.m_wellFormed ? libxml2Refuses : libxml2Accepts);  // the parser's own gaps, not the reader's
      continue;
    }
    CXMLDataSet data;
    EXPECT_EQ(data.Load(utf8), c.m_wellFormed) << c.m_id << " " << c.m_path;
    ++checked;
  }
  std::printf(
      "conformance: %d cases checked; left out: %d not UTF-8/UTF-16, %d not well-formed that libxml2 "
      "takes, %d well-formed that libxml2 refuses\n",
      checked, notScriptText, libxml2Accepts, libxml2Refuses);
  EXPECT_GT(checked, 1000);
}
