/*
 * pdfinfo and pdftotext each run as a shell command through CommandOutput, and regular expressions
 * pick plain structs out of the text they print. CPdfInfo holds the page count, page size and
 * title, and CPdfWord holds each word's box and text, which FindWord looks up. Error output is
 * thrown away, so a field the output lacks keeps its default; a file that pdfinfo cannot read
 * gives 0 pages, which the CUPS waits take as not yet complete.
 */
#pragma once
// Reads PDFs back with poppler's pdfinfo and pdftotext -bbox.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../../platform/gdi/CommandOutput.h"
#include "BrevetRun.h"

struct CPdfInfo {
  int m_pages = 0;
  double m_width = 0, m_height = 0;  // points
  std::string m_title;
};

// Each field is searched on its own, so one missing line leaves only that field at its default.
// The title runs to the end of its line.
inline CPdfInfo ReadPdfInfo(const std::filesystem::path& pdf) {
  CPdfInfo info;
  const std::string all = CommandOutput("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  std::smatch m;
  if (std::regex_search(all, m, std::regex("Pages:\\s+(\\d+)"))) info.m_pages = std::stoi(m[1]);
  if (std::regex_search(all, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) {
    info.m_width = std::stod(m[1]);
    info.m_height = std::stod(m[2]);
  }
  if (std::regex_search(all, m, std::regex("Title:\\s+([^\\n]*)"))) info.m_title = m[1];
  return info;
}

struct CPdfWord {
  double m_xMin = 0, m_yMin = 0, m_xMax = 0, m_yMax = 0;
  std::string m_text;
};

inline std::vector<CPdfWord> ReadPdfWords(const std::filesystem::path& pdf) {
  std::vector<CPdfWord> words;
  // The "-" sends the bounding-box output to standard output. The pattern takes only digits and
  // dots, so a box with a negative coordinate does not match and that word is left out. The word
  // text is kept exactly as written between the tags.
  const std::string all = CommandOutput("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null");
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), word); it != std::sregex_iterator(); ++it) {
    words.push_back(
        {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  }
  return words;
}

// Matching is exact and the first word wins. The pointer points into words, so it is only valid
// while that vector lives unchanged; nullptr means no match.
inline const CPdfWord* FindWord(const std::vector<CPdfWord>& words, const std::string& text) {
  for (const CPdfWord& w : words) {
    if (w.m_text == text) return &w;
  }
  return nullptr;
}
