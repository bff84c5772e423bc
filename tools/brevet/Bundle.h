#pragma once
// A ticket bundle: one XML file holding a template and its data, for a print server to print with no
// other file at hand:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ticketBundle version="1"><template>TEXT</template><data>TEXT</data></ticketBundle>
// Each TEXT is the whole file, escaped as XML character data.

#include <string>
#include <string_view>

namespace cli {

// The bundle of two code-page texts, as UTF-8. False when a text is too large to be one text of a
// bundle (errorText says so, UTF-8).
bool MakeBundle(std::string_view templateText, std::string_view dataText, std::string& bundle,
                std::string& errorText);

// Reads the bundle at path ("-": standard input) into its two code-page texts. False when it cannot be
// read or is no bundle (errorText says why, UTF-8).
bool ReadBundle(const std::string& path, std::string& templateText, std::string& dataText,
                std::string& errorText);

}  // namespace cli
