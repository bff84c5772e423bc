#pragma once
// Shared by the document and the stream reader of this layer only.

#include <libxml/tree.h>

namespace platform::detail {

// Process-wide libxml2 set-up: parser initialised, external entity loader that loads nothing.
void InitialiseLibrary();
// Strict and safe parser options.
extern const int kParseOptions;
bool IsBlank(const xmlChar* text);
bool IsSkipped(xmlNodePtr node);

}  // namespace platform::detail
