#pragma once
// Where and why the control refused a template or a data file, for the user who has to mend it:
// one line "FILE:LINE: what" on stderr, in the form of the XML tools, beside the control's own
// fixed message (which says only that the text is wrong).

#include <string>
#include <string_view>

#include "brevet/fill/PrepareTicket.h"

namespace cli {

// The name of a file given on the command line as messages use it ("<stdin>" for "-").
std::string FileLabel(const std::string& path);

// One line "FILE:LINE: what" (without ":LINE" when line is 0) on stderr.
void SayAt(const std::string& path, int line, const std::string& what);

// path and codePageText: the file whose text the message refused.
void ExplainRefusal(ETicketMessage message, const std::string& path, std::string_view codePageText);

// The message among those of preparing a ticket that this code-page text is, if any.
std::optional<ETicketMessage> TicketMessageOf(std::string_view codePageText);

}  // namespace cli
