#pragma once
// brevet check's reading of a template (and of the data it is meant for) for the mistakes that the
// control passes over in silence: elements it does not know, references to columns or parameters
// that do not exist, an unclosed reference, a page without size, and the two files swapped.

#include <string>
#include <vector>

namespace cli {

struct CLintFinding {
  std::string m_file;  // as given on the command line
  int m_line = 0;      // from 1; 0 for the file as a whole
  std::string m_what;  // UTF-8
};

struct CLintInput {
  std::string m_path;  // as given ("-" for standard input)
  std::string m_text;  // code page
};

// data may be absent (m_path empty): then references to columns are not checked. When the template
// is not well-formed, that is the only finding.
std::vector<CLintFinding> LintTemplate(const CLintInput& templateFile, const CLintInput& dataFile);

// The name among candidates nearest to name (at most two edits away, and fewer than half its
// letters); empty when none is that near.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace cli
