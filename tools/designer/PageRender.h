#pragma once
// The designer draws a template's page with the preview's own renderer: the first page, filled
// from the sample data when there is some, else every label with its own text (references as
// written), at one pixel per template unit, frame at the top-left corner.

#include <memory>
#include <string>

#include "brevet/fill/CTicketDocument.h"
#include "brevet/template/CLayout.h"
#include "platform/gdi/CGdiContext.h"

// A copy of a template (the designer draws labels being dragged from a copy).
std::unique_ptr<CLayout> CloneLayout(const CLayout& layout);

// The document whose first page the designer draws. templateText and sampleData are code-page
// texts; an empty sampleData means none. The page is the ticket of the sample's record
// sampleRecord (from 0; the last one when there are fewer), and recordCount, when given, receives
// the number of tickets in the sample. When the data cannot be read or gives no ticket, the labels
// are drawn with their own texts and problem says why (UTF-8).
std::unique_ptr<CTicketDocument> PrepareDesignPage(std::unique_ptr<CLayout> layout,
                                                   const std::string& templateText,
                                                   const std::string& sampleData, int sampleRecord,
                                                   std::string& problem, int* recordCount = nullptr);

// Draws the first page of document as the preview draws a page (frame, shadow, background picture,
// page font, labels), without the preview's summary line and page caption. Null when the page is
// too large to hold.
std::unique_ptr<platform::gdi::CGdiBitmap> DrawDesignPage(const CTicketDocument& document);
