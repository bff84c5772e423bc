#pragma once
// A named text constant of a template.

#include <string>

class CParameter {
 public:
  std::string m_name;
  std::string m_defaultValue;  // replaces every parameter reference to m_name
};
