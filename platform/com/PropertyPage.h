#pragma once
// Property pages: a control lists the classes of its pages; a host creates a page and shows it.
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {

// Implemented by a control.
class ISpecifyPropertyPages : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// Implemented by a page.
class IPropertyPage : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
  // The page's caption (UTF-8) and size in dialog units.
  virtual HRESULT GetPageInfo(std::string* title, int* widthDlu, int* heightDlu) = 0;
  // Shows the page modally in a frame with the usual buttons; S_OK when closed with OK.
  virtual HRESULT Show() = 0;

 protected:
  ~IPropertyPage() = default;
};

}  // namespace platform
