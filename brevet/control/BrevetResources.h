#pragma once
// The module's resources as its own code reads them.
#include <string>

// String resource id (UTF-8); empty when there is none.
std::string BrevetString(int id);
// Icon 1 (32 x 32, or 16 x 16 when small) and toolbox bitmap 1 (16 x 15), XPM text.
const char* BrevetIconXpm(bool small);
const char* BrevetToolboxBitmapXpm();
// An address inside the module, to find the module's file.
const void* BrevetResourceAnchor();
