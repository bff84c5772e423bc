#pragma once
// Writing text into XML by hand, where a whole document is not built.
#include <string>
#include <string_view>

namespace platform {

// Text content for an element: &, < and > as references, a carriage return as &#13; so that it
// survives the parser's line-break rule. Takes and returns UTF-8.
std::string EscapeXmlText(std::string_view utf8);

}  // namespace platform
