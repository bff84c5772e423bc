#pragma once
// The control's property page (dialog 200, caption string 200). It has nothing to edit.
#include "platform/com/PropertyPage.h"

class CBrevetPropPage : public platform::CUnknownImpl<platform::IPropertyPage> {
 public:
  CBrevetPropPage();
  platform::HRESULT GetPageInfo(std::string* title, int* widthDlu, int* heightDlu) override;
  platform::HRESULT Show() override;

 protected:
  ~CBrevetPropPage() override;
};
