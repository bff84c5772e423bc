/*
 * Lints a template, and optionally the data meant for it, into a list of findings, each with a
 * file, a line and a UTF-8 text. CLinter first loads each file, reporting malformed XML as the
 * only finding for that file. It then collects the data's column names and the template's
 * parameter names. It stops early if the two files look swapped. Otherwise it walks the template's
 * top-level sections, checking element names against the known lists (with a nearest-name
 * suggestion), the page size, label styles and the references inside label text. Findings
 * accumulate in the order they are met.
 */
#include "tools/brevet/TemplateLint.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlDocument.h"

namespace cli {

namespace {

using platform::CXmlNode;

// The names the template reader knows, by where they stand.
const std::vector<std::string> kSections = {"LAYOUT", "LAYOUT_LABEL", "PARAMETERS", "FONTSETS", "DATASOURCE"};
const std::vector<std::string> kPageItems = {"WIDTH",       "HEIGHT",       "TOP_MARGIN", "BOTTOM_MARGIN",
                                             "LEFT_MARGIN", "RIGHT_MARGIN", "FONT_NAME",  "FONT_SIZE",
                                             "BK_IMAGE",    "PRINT_MODE",   "PAPER_SIZE", "PAPER_PADDING"};
const std::vector<std::string> kLabelItems = {"NAME", "STYLE", "PRINTABLE", "TEXT",   "TEXTALIGN",
                                              "LEFT", "TOP",   "WIDTH",     "HEIGHT", "FONT_SET"};
const std::vector<std::string> kParameterItems = {"NAME", "DEFAULT_VALUE", "DATATYPE"};
const std::vector<std::string> kFontSetItems = {"SETNAME",   "FONT_NAME",      "FONT_SIZE",
                                                "FONT_BOLD", "FONT_UNDERLINE", "FONT_CHARPAD"};
const std::vector<std::string> kLabelKinds = {"静态文本", "字段文本", "区域线条", "图像"};
// References in a label's text, longest first so that "$FN{" is not taken for "$F{".
const std::vector<std::string> kMarkers = {"$FN{", "$FR{", "$FD{", "$F{", "$P{"};

// Edits between two names, a swap of neighbours counting as one.
std::size_t Distance(std::string_view a, std::string_view b) {
  // Optimal-string-alignment table: d[i][j] is the cost of turning the first i characters of a
  // into the first j of b, with insert, delete, replace and an adjacent swap each costing 1.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap step lets a transposition count once: Distance("WIDHT", "WIDTH") is 1 instead of
      // the 2 replacements.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Only ASCII a-z are raised; every other byte, including multi-byte UTF-8, is kept as is.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class CLinter {
 public:
  CLinter(const CLintInput& templateFile, const CLintInput& dataFile)
      : m_template(templateFile), m_data(dataFile) {}

  std::vector<CLintFinding> Run() {
    platform::CXmlDocument templateDocument, dataDocument;
    // An unloadable template yields only its XML finding, or nothing if Create or LoadXml fails
    // without FindXmlProblem seeing a problem.
    if (!Load(m_template, templateDocument)) return m_findings;
    // Malformed data adds its own finding and leaves haveData false, so column references are then
    // not checked.
    const bool haveData = !m_data.m_path.empty() && Load(m_data, dataDocument);
    const CXmlNode root = templateDocument.DocumentElement();
    if (haveData) ReadColumns(dataDocument.DocumentElement());
    // When the files look swapped, no further check runs; the swap finding stands alone.
    if (Swapped(root, dataDocument, haveData)) return m_findings;
    // Parameters are collected before any label is checked, so a $P{} reference is found wherever
    // <PARAMETERS> stands relative to <LAYOUT_LABEL>.
    ReadParameters(root);
    bool page = false;
    for (CXmlNode section = root.FirstChild(); section; section = section.NextSibling()) {
      if (!section.IsElement()) continue;
      const std::string name = Utf8(section.Name());
      // An unknown section is reported, with a suggestion, and its contents are not examined.
      if (!Known(section, name, kSections, "the template")) continue;
      if (name == "LAYOUT") {
        page = true;
        CheckItems(section, kPageItems);
        CheckPageSize(section);
      } else if (name == "LAYOUT_LABEL") {
        for (CXmlNode label = section.FirstChild(); label; label = label.NextSibling()) {
          if (label.IsElement()) CheckLabel(label, haveData);
        }
      } else if (name == "PARAMETERS" || name == "FONTSETS") {
        for (CXmlNode item = section.FirstChild(); item; item = item.NextSibling()) {
          if (item.IsElement()) CheckItems(item, name == "PARAMETERS" ? kParameterItems : kFontSetItems);
        }
      }
    }
    if (!page) Add(m_template, root.Line(), "the template has no <LAYOUT>: its page has no size");
    if (haveData && !m_hasRecord) Add(m_data, 0, "the data holds no <record>: nothing would be printed");
    return m_findings;
  }

 private:
  static std::string Utf8(const std::string& codePage) { return platform::CodePageToUtf8(codePage); }

  void Add(const CLintInput& file, int line, std::string what) {
    m_findings.push_back({file.m_path, line, std::move(what)});
  }

  bool Load(const CLintInput& file, platform::CXmlDocument& document) {
    if (const auto problem = platform::FindXmlProblem(file.m_text)) {
      Add(file, problem->m_line, problem->m_text);
      return false;
    }
    // The failure code from Create is not inspected; only the combined success matters.
    std::int32_t failure = 0;
    return document.Create(failure) && document.LoadXml(file.m_text);
  }

  // A template given as data, or data given as template, is read without complaint by the control
  // and gives an empty ticket: say so at once.
  bool Swapped(const CXmlNode& templateRoot, const platform::CXmlDocument& data, bool haveData) {
    // Both directions are checked, so a template and data given the wrong way round produce two
    // findings.
    bool swapped = false;
    // A template root with a <record> child and none of the known sections is taken for ticket
    // data.
    if (const CXmlNode record = ChildNamed(templateRoot, {"record"});
        record && !ChildNamed(templateRoot, kSections)) {
      Add(m_template, record.Line(), "this is ticket data (it holds <record>), not a template");
      swapped = true;
    }
    if (haveData) {
      if (const CXmlNode section = ChildNamed(data.DocumentElement(), {"LAYOUT", "LAYOUT_LABEL"})) {
        Add(m_data, section.Line(),
            "this is a template (it holds <" + Utf8(section.Name()) + ">), not ticket data");
        swapped = true;
      }
    }
    return swapped;
  }

  // Returns the first element child, in document order, whose name matches any of names; returns
  // an empty node when none does.
  static CXmlNode ChildNamed(const CXmlNode& parent, const std::vector<std::string>& names) {
    for (CXmlNode child = parent.FirstChild(); child; child = child.NextSibling()) {
      if (!child.IsElement()) continue;
      for (const std::string& name : names) {
        if (child.NameIs(name)) return child;
      }
    }
    return CXmlNode();
  }

  bool Known(const CXmlNode& node, const std::string& name, const std::vector<std::string>& names,
             const std::string& where) {
    // Exact, case-sensitive match; "width" is not accepted for "WIDTH".
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    std::string what =
        "<" + name + "> in " + where + " is not an element the template knows; it is passed over";
    std::string nearest = NearestName(name, names);
    // Retrying in upper case catches case mistakes: "width" is 5 edits from "WIDTH" as given, but
    // 0 once raised, so <WIDTH> is suggested.
    if (nearest.empty()) nearest = NearestName(Upper(name), names);
    if (!nearest.empty()) what += " (did you mean <" + nearest + ">?)";
    Add(m_template, node.Line(), what);
    return false;
  }

  void CheckItems(const CXmlNode& parent, const std::vector<std::string>& names) {
    const std::string where = "<" + Utf8(parent.Name()) + ">";
    for (CXmlNode item = parent.FirstChild(); item; item = item.NextSibling()) {
      if (item.IsElement()) Known(item, Utf8(item.Name()), names, where);
    }
  }

  void CheckPageSize(const CXmlNode& page) {
    for (const char* side : {"WIDTH", "HEIGHT"}) {
      const CXmlNode item = ChildNamed(page, {side});
      // A missing item, non-numeric text or a value of 0 or less all count as no size. ParseNumber
      // gives 0 when std::stoi throws, so "abc" reports "is 0". std::stoi reads a leading number,
      // so "210mm" passes as 210.
      const int value = item ? ParseNumber(item.Text()) : 0;
      if (value <= 0) {
        Add(m_template, item ? item.Line() : page.Line(),
            std::string("the page has no ") + (side[0] == 'W' ? "width" : "height") + " (<" + side + "> " +
                (item ? "is " + std::to_string(value) : std::string("is missing")) + ")");
      }
    }
  }

  static int ParseNumber(const std::string& text) {
    try {
      return std::stoi(text);
    } catch (...) {
      return 0;
    }
  }

  void CheckLabel(const CXmlNode& label, bool haveData) {
    CheckItems(label, kLabelItems);
    std::string name;
    if (const CXmlNode nameItem = ChildNamed(label, {"NAME"})) name = Utf8(nameItem.Text());
    const std::string which = name.empty() ? "a label" : "label " + name;
    if (const CXmlNode style = ChildNamed(label, {"STYLE"})) {
      const std::string kind = Utf8(style.Text());
      if (std::find(kLabelKinds.begin(), kLabelKinds.end(), kind) == kLabelKinds.end()) {
        Add(m_template, style.Line(),
            which + ": <STYLE> " + kind + " is not a kind of label (静态文本, 字段文本, 区域线条 or 图像)");
      }
    }
    const CXmlNode text = ChildNamed(label, {"TEXT"});
    if (!text) return;
    // References are compared in the code page, like the stored column and parameter names; only
    // the messages are converted to UTF-8.
    const std::string value = text.Text();  // code page: references are searched as the fill does
    std::size_t at = 0;
    while (true) {
      std::size_t found = std::string::npos;
      std::string marker;
      // Each pass takes whichever marker occurs earliest from at; the first marker found at the
      // smallest position is kept.
      for (const std::string& m : kMarkers) {
        const std::size_t p = platform::FindText(value, m, at);
        if (p < found) {
          found = p;
          marker = m;
        }
      }
      if (found == std::string::npos) break;
      const std::size_t inner = found + marker.size();
      const std::size_t close = platform::FindText(value, "}", inner);
      // An unclosed reference ends the scan of this text, since no later brace could be matched
      // reliably.
      if (close == std::string::npos) {
        Add(m_template, text.Line(), which + ": " + marker + " is not closed with }");
        break;
      }
      const std::string reference = value.substr(inner, close - inner);
      // Only $F{} and $P{} names are checked; the other markers are scanned past. Column names are
      // checked only when data was loaded. Example: "$P{a}$F{b" checks parameter a, then reports
      // $F{ as unclosed.
      if (marker == "$F{" && haveData && !m_columns.count(reference)) {
        Add(m_template, text.Line(),
            which + ": $F{" + Utf8(reference) + "} names a column the data does not have" +
                Suggest(reference));
      } else if (marker == "$P{" && !m_parameters.count(reference)) {
        Add(m_template, text.Line(),
            which + ": $P{" + Utf8(reference) + "} names a parameter the template does not have");
      }
      // Scanning resumes just past the closing brace, so nested or repeated references are each
      // seen once.
      at = close + 1;
    }
  }

  std::string Suggest(const std::string& column) const {
    std::vector<std::string> names;
    // The stored columns are in the code page; each is converted so that the UTF-8 column name is
    // compared with UTF-8 candidates.
    for (const std::string& name : m_columns) names.push_back(Utf8(name));
    const std::string nearest = NearestName(Utf8(column), names);
    return nearest.empty() ? "" : " (did you mean $F{" + nearest + "}?)";
  }

  void ReadParameters(const CXmlNode& root) {
    for (CXmlNode section = root.FirstChild(); section; section = section.NextSibling()) {
      if (!section.NameIs("PARAMETERS")) continue;
      for (CXmlNode parameter = section.FirstChild(); parameter; parameter = parameter.NextSibling()) {
        // Parameter names are kept as raw text, in the code page, to match the raw reference text
        // in CheckLabel.
        if (const CXmlNode name = ChildNamed(parameter, {"NAME"})) m_parameters.insert(name.Text());
      }
    }
  }

  void ReadColumns(const CXmlNode& root) {
    for (CXmlNode child = root.FirstChild(); child; child = child.NextSibling()) {
      // Only direct children of the data root named record count; m_hasRecord feeds the "holds no
      // <record>" finding.
      if (child.NameIs("record")) {
        m_hasRecord = true;
        ReadRecordColumns(child);
      }
    }
  }

  void ReadRecordColumns(const CXmlNode& record) {
    for (CXmlNode child = record.FirstChild(); child; child = child.NextSibling()) {
      std::string name;
      // A column counts only with a name attribute; nested subrecords are searched to any depth.
      if (child.NameIs("column") && child.GetAttribute("name", name)) m_columns.insert(name);
      if (child.NameIs("subrecord")) ReadRecordColumns(child);
    }
  }

  // References to the caller's inputs: a CLinter must not outlive them, which LintTemplate ensures
  // by using a temporary.
  const CLintInput& m_template;
  const CLintInput& m_data;
  std::vector<CLintFinding> m_findings;
  std::set<std::string> m_columns, m_parameters;  // code page
  bool m_hasRecord = false;
};

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  std::string best;
  // Starting at 3 accepts only candidates 0 to 2 edits away. The further test d * 2 < name.size()
  // rejects short names: "AB" with 1 edit fails, as 2 < 2 is false, while "WIDHT" with 1 edit
  // passes. The strict < keeps the first candidate among equally near ones.
  std::size_t bestDistance = 3;
  for (const std::string& candidate : candidates) {
    const std::size_t d = Distance(name, candidate);
    if (d < bestDistance && d * 2 < name.size()) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

// Each call builds a fresh linter, so findings and collected names never carry over between calls.
std::vector<CLintFinding> LintTemplate(const CLintInput& templateFile, const CLintInput& dataFile) {
  return CLinter(templateFile, dataFile).Run();
}

}  // namespace cli
