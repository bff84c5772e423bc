#pragma once
// One named value of a record.

#include <string>

class CColumn {
 public:
  std::string m_name;
  std::string m_value;
};
