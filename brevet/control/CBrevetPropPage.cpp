/*
 * Provides the control's property page object. Each page is counted in the module's object count
 * while it is alive, the same count the control uses and DllCanUnloadNow checks. GetPageInfo
 * reports caption string 200 and the size of dialog 200 in dialog units. Show runs the property
 * frame.
 */
#include "brevet/control/CBrevetPropPage.h"

#include "brevet/control/BrevetDialogs.h"
#include "brevet/control/BrevetIds.h"
#include "brevet/control/BrevetResources.h"
#include "brevet/control/CBrevetApp.h"
#include "platform/ui/DialogOwner.h"

using namespace platform;

CBrevetPropPage::CBrevetPropPage() { ++BrevetApp().m_usage.m_objects; }
CBrevetPropPage::~CBrevetPropPage() { --BrevetApp().m_usage.m_objects; }

HRESULT CBrevetPropPage::GetPageInfo(std::string* title, int* widthDlu, int* heightDlu) {
  if (!title || !widthDlu || !heightDlu) return E_POINTER;
  *title = BrevetString(IDS_BREVET_PPG_CAPTION);
  *widthDlu = PropPageTemplate().m_cx;
  *heightDlu = PropPageTemplate().m_cy;
  return S_OK;
}

HRESULT CBrevetPropPage::Show() {
  if (!CanShowDialogs()) return E_FAIL;  // nobody could close it
  // The dialog's result decides the answer: Accepted (OK) gives S_OK, and any other result, such
  // as Cancel or closing the frame, gives S_FALSE.
  return platform::ui::RunDialog(CreatePropertyFrame(platform::ui::DialogOwner()).release()) ==
                 QDialog::Accepted
             ? S_OK
             : S_FALSE;
}
