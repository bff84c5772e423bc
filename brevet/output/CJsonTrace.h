#pragma once
// Drawing operations as JSON lines on the platform's trace sink:
//   {"surface":2,"op":"DrawText","text":"...","left":10,...}
// Texts are converted from the code page to UTF-8.

#include <string>

#include "brevet/output/CDrawSurface.h"

class CJsonTrace : public CSurfaceTrace {
 public:
  void Record(const CSurfaceOp& op) override;
  static std::string ToJson(const CSurfaceOp& op);
};
