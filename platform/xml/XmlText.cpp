/*
 * Copies UTF-8 text byte by byte, replacing &, < and > by entity references and a carriage return
 * by &#13;. Every other byte, multibyte sequences included, passes through unchanged.
 */
#include "platform/xml/XmlText.h"

namespace platform {

std::string EscapeXmlText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace platform
