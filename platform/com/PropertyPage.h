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

// The verbs a host asks a control to carry out (from its context menu, say).
inline constexpr long OLEIVERB_PROPERTIES = -7;

// Implemented by a control. OLEOBJ_E_INVALIDVERB for a verb the control does not know.
class IControlVerbs : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{5E0C7A51-3D0B-4C7E-9A43-2B8F6E1D0A03}");
  virtual HRESULT DoVerb(long verb) = 0;

 protected:
  ~IControlVerbs() = default;
};

}  // namespace platform
