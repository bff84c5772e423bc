#pragma once
// Preparing a ticket: the checks of the two texts, the template (read once), the data and the fill,
// ending in a filled document or in one of the fixed messages. The control and the command-line
// host both prepare their tickets here, so the checks, their order and their texts live in one place.

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>

class CLayout;
class CTicketDocument;

// The fixed messages of preparing a ticket, in the order the checks are made.
enum class ETicketMessage {
  kNoTemplate,         // the template text is empty
  kNoData,             // the data text is empty
  kTemplateFormat,     // the template cannot be read
  kDataFormat,         // the data cannot be read
  kTemplateOverLimit,  // the template passes a size limit of the XML layer
  kDataOverLimit,      // the data passes one
};

// The message's text in the system code page.
std::string TicketMessageText(ETicketMessage message);
// True for the messages about the template text, false for those about the data.
bool ConcernsTemplate(ETicketMessage message);

// Checks templetXml, then ticketXmlData, for emptiness; reads the template into layout when layout
// holds none (a template that fails to read is not kept, so the next call reads it again; one that
// holds a template keeps it, whatever templetXml says now); reads the data one record at a time, every
// record checked and counted, the first pagesToPrepare of them filled; then replaces document's pages
// with those (the others counted only: GetPageCount says how many the data holds). Returns the
// message of the first check that fails, with document untouched, or nothing when document was
// filled. Texts are in the code page; a whitespace-only text is not empty and is left to the readers.
std::optional<ETicketMessage> PrepareTicket(
    const std::string& templetXml, const std::string& ticketXmlData, std::unique_ptr<CLayout>& layout,
    CTicketDocument& document, std::size_t pagesToPrepare = std::numeric_limits<std::size_t>::max());
// The same for a host that reads the texts for this call only: each text is taken from its string
// and freed as soon as it has been read, so a large text never lives on beside what was read from it.
std::optional<ETicketMessage> PrepareTicket(std::string&& templetXml, std::string&& ticketXmlData,
                                            std::unique_ptr<CLayout>& layout, CTicketDocument& document);
