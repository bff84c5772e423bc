/*
 * Formats a GUID as upper-case registry text with braces, printing the first three fields as
 * groups and m_data4 as a group of two bytes followed by a group of six.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace platform {

std::string GuidToString(const GUID& g) {
  // The text is 38 characters, so with its terminator it fits in 40.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.m_data1), unsigned{g.m_data2}, unsigned{g.m_data3}, g.m_data4[0],
                g.m_data4[1], g.m_data4[2], g.m_data4[3], g.m_data4[4], g.m_data4[5], g.m_data4[6],
                g.m_data4[7]);
  return text;
}

}  // namespace platform
