// libbrevet.so as hosts see it: loaded by path, registered, created by identifier, unloaded.
#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>

#include "../../platform/registry/RegistryFixture.h"
#include "brevet/control/BrevetDialogs.h"
#include "brevet/control/BrevetIds.h"
#include "brevet/control/CBrevetCtrl.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/MessageService.h"
#include "platform/com/Com.h"
#include "platform/com/ComCat.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ControlView.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ModuleResource.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/TypeLib.h"
#include "platform/gdi/CGdiContext.h"
#include "platform/registry/Registry.h"
#include "platform/ui/DialogTemplate.h"

using namespace platform;

namespace platform {
// A type's description in a failure message: its name, flags and every member and interface.
void PrintTo(const CTypeDesc& d, std::ostream* os) {
  *os << Utf16ToUtf8(d.m_name) << " " << GuidToString(d.m_guid) << " kind " << int(d.m_kind) << " '"
      << Utf16ToUtf8(d.m_helpString) << "' flags " << d.m_flags;
  // gtest finds this PrintTo by argument-dependent lookup in namespace platform, so a failed
  // CTypeDesc comparison prints readable descriptions. Each member gets one line with its id,
  // kind, VARTYPE, parameter count, read-only flag and help string.
  for (const CTypeMember& m : d.m_members) {
    *os << "\n  " << Utf16ToUtf8(m.m_name) << " id " << m.m_dispId << " kind " << int(m.m_kind) << " type "
        << m.m_type << " params " << m.m_params.size() << " read-only " << m.m_readOnly << " '"
        << Utf16ToUtf8(m.m_helpString) << "'";
  }
  // Then one line per implemented interface with its default and source flags, the flags the
  // coclass comparisons check.
  for (const CImplementedType& t : d.m_implTypes) {
    *os << "\n  implements " << GuidToString(t.m_iid) << " default " << t.m_default << " source "
        << t.m_source;
  }
}
}  // namespace platform

namespace {

// The registry calls go to CRegistryFixture's store. The fields are HKEY_CLASSES_ROOT-relative
// paths of the control, its property page, the type library and the two category keys.
class ModuleTest : public CRegistryFixture {
 protected:
  static HRESULT CallEntry(const char* name) {
    // Each call loads the module by path, runs one exported entry and unloads it, as a registering
    // host does. RTLD_NOW resolves every symbol at load, so a module with an unresolved symbol
    // fails here with E_FAIL.
    void* module = dlopen(BREVET_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return E_FAIL;
    // A missing export also gives E_FAIL, the same as a module that does not load.
    auto entry = reinterpret_cast<HRESULT (*)()>(dlsym(module, name));
    const HRESULT hr = entry ? entry() : E_FAIL;
    dlclose(module);
    return hr;
  }
  // The default value of HKCR\path (or of value name there); nullopt when the key is missing.
  static std::optional<std::string> Value(const std::string& path, const std::string& name = "") {
    HKEY key = nullptr;
    // Only a key that cannot be opened gives nullopt. An open key lacking the value yields "<no
    // value>", so callers can tell the two apart.
    if (RegOpenKey(HKEY_CLASSES_ROOT, path, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::string text;
    const LSTATUS s = RegQueryStringValue(key, name, &text);
    RegCloseKey(key);
    return s == ERROR_SUCCESS ? text : std::string("<no value>");
  }
  static void MakeVolatile(const std::string& path) {
    HKEY key = nullptr;
    // The key is created volatile and closed at once; callers rely only on its existence and its
    // kind.
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, path, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const std::string m_ctrl = "CLSID\\" + GuidToString(CLSID_BrevetCtrl);
  const std::string m_page = "CLSID\\" + GuidToString(CLSID_BrevetPropPage);
  const std::string m_lib = "TypeLib\\" + GuidToString(LIBID_BrevetLib);
  const std::string m_scripting = "Component Categories\\" + GuidToString(CATID_SafeForScripting);
  const std::string m_initializing = "Component Categories\\" + GuidToString(CATID_SafeForInitializing);
};

}  // namespace

// First, so that the process gets a widget application before anything makes a plain one.
TEST(ModuleDialogs, AboutBoxAndPropertyPageFollowTheirTemplates) {
  // Uses offscreen unless the environment already names a platform: setenv's last argument 0 keeps
  // an existing value.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A process holds only one application object, so none may exist before the widget one is made.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  int argc = 1;
  char name[] = "brevet_module_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  namespace ui = platform::ui;
  auto about = CreateModuleDialog(AboutBoxTemplate());
  EXPECT_EQ(about->windowTitle(), QStringLiteral("关于 Brevet 票据WEB套打控件"));
  // The expected rectangles are the template's dialog units turned into pixels through these base
  // units, so sizes and positions compare exactly.
  const ui::CDialogBaseUnits base = ui::DialogBaseUnits("宋体", 9, ui::ScreenDpiY());
  const auto pixels = [&](ui::CDialogRect dlu) {
    const platform::gdi::CRect r = ui::DialogUnitsToPixels(dlu, base);
    return QRect(r.left, r.top, r.Width(), r.Height());
  };
  EXPECT_EQ(about->size(), pixels({0, 0, 260, 55}).size());
  const auto labels = about->findChildren<QLabel*>();
  // The first label that has text; the icon is also a label and is found further down by its
  // pixmap.
  const auto text =
      std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return !l->text().isEmpty(); });
  ASSERT_NE(text, labels.end());
  EXPECT_EQ((*text)->text(), QStringLiteral("Brevet 票据WEB套打控件 1.0 版"));
  EXPECT_EQ((*text)->geometry(), pixels({40, 10, 170, 8}));
  // Control id 1 is the OK button, which GetDlgItem finds by that id.
  auto* ok = qobject_cast<QPushButton*>(ui::GetDlgItem(*about, 1));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("确定"));
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(ok->geometry(), pixels({221, 7, 32, 16}));
  const auto icon =
      std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return !l->pixmap().isNull(); });
  ASSERT_NE(icon, labels.end());
  EXPECT_EQ((*icon)->pixmap().size(), QSize(32, 32));
  // The icon keeps its 32 by 32 pixmap size; only its top-left corner comes from the 20 by 20
  // dialog-unit rectangle.
  EXPECT_EQ((*icon)->geometry(), QRect(pixels({10, 10, 20, 20}).topLeft(), QSize(32, 32)))
      << "an icon keeps its size";
  ok->click();
  EXPECT_EQ(about->result(), QDialog::Accepted);
  // Saved beside the build output for inspection.
  about->grab().save(QStringLiteral(BREVET_BINARY_DIR "/about-box.png"));

  // The control's AboutBox shows dialog 1 modally and returns when it is closed with OK.
  {
    // Reading the current handler means replacing it: an empty one is installed and the old one
    // put straight back. The copy is kept to restore once the control has installed its own.
    const platform::MessageHandler messages = platform::SetMessageHandler({});
    platform::SetMessageHandler(messages);
    CRefPtr<CBrevetCtrl> control = CBrevetCtrl::Create();
    QString shown;
    // A zero-delay timer fires once the modal dialog's event loop runs, so it finds the dialog
    // open. It records the dialog's object name and title, then clicks the button named "1" to
    // close it.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      shown = modal->objectName() + " " + modal->windowTitle();
      if (auto* button = modal->findChild<QPushButton*>(QStringLiteral("1"))) button->click();
    });
    // DispCall returns only after the timer has closed the dialog.
    EXPECT_EQ(DispCall(control.Get(), u"AboutBox"), S_OK);
    EXPECT_EQ(shown, QStringLiteral("1 关于 Brevet 票据WEB套打控件"));
    control.Reset();
    platform::SetMessageHandler(messages);  // the control installed message boxes for this application
  }

  // The property page is 250 by 62 dialog units, the size GetPageInfo reports in
  // CreatedByProgramIdWithItsTypeInformation.
  auto page = CreateModuleDialog(PropPageTemplate());
  EXPECT_EQ(page->size(), pixels({0, 0, 250, 62}).size());
  EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());  // nothing to edit
  // The frame shows the page on a tab titled with module string 200.
  auto frame = CreatePropertyFrame();
  auto* tabs = frame->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("常规"));
  frame->grab().save(QStringLiteral(BREVET_BINARY_DIR "/property-page.png"));
  frame.reset();
  page.reset();
  about.reset();
}

TEST(Module, ExportsExactlyTheFourEntryPoints) {
  // nm -D --defined-only lists the symbols the module defines in its dynamic table, one "address
  // type name" line each.
  FILE* nm = popen("nm -D --defined-only '" BREVET_MODULE "'", "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  // For each line the address is skipped and the type letter and name are read; a name is capped
  // at 399 characters to fit its buffer.
  while (std::fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[400] = {};
    // Lower-case types are local entries of the dynamic table (a sanitizer build has one): not exported.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 &&
        std::isupper(static_cast<unsigned char>(type))) {
      names.insert(name);
    }
  }
  // A nonzero status means nm itself failed, in which case an empty list would prove nothing.
  ASSERT_EQ(pclose(nm), 0);
  // The set must hold exactly these four names, so any other exported symbol fails the comparison.
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"}));
}

TEST(Module, VersionAndStringsAreReadableFromTheFile) {
  std::map<std::string, std::string> version;
  std::string error;
  ASSERT_TRUE(ReadModuleVersion(BREVET_MODULE, &version, &error)) << error;
  EXPECT_EQ(version["FileVersion"], "1.0.0.2");
  EXPECT_EQ(version["ProductVersion"], "1.0.0.2");
  EXPECT_EQ(version["ProductName"], "Brevet票据WEB套打控件");
  EXPECT_EQ(version["FileDescription"], "Brevet票据WEB套打控件");
  // Module strings by id: 1 and 2 are the names registered for the control and its property page,
  // and 200 is the page's tab title.
  const std::pair<int, const char*> strings[] = {
      {1, "Corvane Brevet Control"}, {2, "Brevet Property Page"}, {200, "常规"}};
  for (const auto& [id, text] : strings) {
    std::string loaded;
    EXPECT_TRUE(LoadModuleString(BREVET_MODULE, id, &loaded, &error)) << error;
    EXPECT_EQ(loaded, text);
  }
}

TEST_F(ModuleTest, RegistersTwiceAndUnregistersLeavingTheCategories) {
  // Registering twice must succeed both times and leave the same keys as registering once.
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  const std::string module = std::filesystem::canonical(BREVET_MODULE).string();  // as registered
  // The whole of what registering twice leaves in the user's classes: every key once, nothing else.
  std::string expected = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Classes]

[HKEY_CURRENT_USER\Software\Classes\BREVET.BrevetCtrl.1]
@="Corvane Brevet Control"

[HKEY_CURRENT_USER\Software\Classes\BREVET.BrevetCtrl.1\CLSID]
@="{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}"

[HKEY_CURRENT_USER\Software\Classes\BREVET.BrevetPropPage.1]
@="Brevet Property Page"

[HKEY_CURRENT_USER\Software\Classes\BREVET.BrevetPropPage.1\CLSID]
@="{ADEAEA26-F3CA-4E23-A16A-6C7C670DBE73}"

[HKEY_CURRENT_USER\Software\Classes\CLSID]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{ADEAEA26-F3CA-4E23-A16A-6C7C670DBE73}]
@="Brevet Property Page"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{ADEAEA26-F3CA-4E23-A16A-6C7C670DBE73}\InprocServer32]
@="MODULE"
"ThreadingModel"="Apartment"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{ADEAEA26-F3CA-4E23-A16A-6C7C670DBE73}\ProgID]
@="BREVET.BrevetPropPage.1"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}]
@="Corvane Brevet Control"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\Control]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\Implemented Categories]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\Implemented Categories\{7DD95801-9882-11CF-9FA9-00AA006C42C4}]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\Implemented Categories\{7DD95802-9882-11CF-9FA9-00AA006C42C4}]

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\InprocServer32]
@="MODULE"
"ThreadingModel"="Apartment"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\MiscStatus]
@="0"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\MiscStatus\1]
@="131473"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\ProgID]
@="BREVET.BrevetCtrl.1"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\ToolboxBitmap32]
@="MODULE, 1"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\TypeLib]
@="{92091AC0-9FC9-4D3F-B480-2782D3DAB794}"

[HKEY_CURRENT_USER\Software\Classes\CLSID\{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}\Version]
@="1.0"

[HKEY_CURRENT_USER\Software\Classes\Component Categories]

[HKEY_CURRENT_USER\Software\Classes\Component Categories\{7DD95801-9882-11CF-9FA9-00AA006C42C4}]
"804"="脚本操作安全！"

[HKEY_CURRENT_USER\Software\Classes\Component Categories\{7DD95802-9882-11CF-9FA9-00AA006C42C4}]
"804"="初始化安全！"

[HKEY_CURRENT_USER\Software\Classes\Interface]

[HKEY_CURRENT_USER\Software\Classes\Interface\{2DEADF02-2360-45C6-B896-4AC284222EEF}]
@="_DBrevet"

[HKEY_CURRENT_USER\Software\Classes\Interface\{2DEADF02-2360-45C6-B896-4AC284222EEF}\TypeLib]
@="{92091AC0-9FC9-4D3F-B480-2782D3DAB794}"
"Version"="1.0"

[HKEY_CURRENT_USER\Software\Classes\Interface\{2E18FFE8-F1A9-4F3B-BEE2-2FB94580DD61}]
@="_DBrevetEvents"

[HKEY_CURRENT_USER\Software\Classes\Interface\{2E18FFE8-F1A9-4F3B-BEE2-2FB94580DD61}\TypeLib]
@="{92091AC0-9FC9-4D3F-B480-2782D3DAB794}"
"Version"="1.0"

[HKEY_CURRENT_USER\Software\Classes\TypeLib]

[HKEY_CURRENT_USER\Software\Classes\TypeLib\{92091AC0-9FC9-4D3F-B480-2782D3DAB794}]

[HKEY_CURRENT_USER\Software\Classes\TypeLib\{92091AC0-9FC9-4D3F-B480-2782D3DAB794}\1.0]
@="Brevet ActiveX 控件模块"

[HKEY_CURRENT_USER\Software\Classes\TypeLib\{92091AC0-9FC9-4D3F-B480-2782D3DAB794}\1.0\0]

[HKEY_CURRENT_USER\Software\Classes\TypeLib\{92091AC0-9FC9-4D3F-B480-2782D3DAB794}\1.0\0\linux]
@="MODULE"

[HKEY_CURRENT_USER\Software\Classes\TypeLib\{92091AC0-9FC9-4D3F-B480-2782D3DAB794}\1.0\FLAGS]
@="0"

[HKEY_CURRENT_USER\Software\Classes\TypeLib\{92091AC0-9FC9-4D3F-B480-2782D3DAB794}\1.0\HELPDIR]
@="FOLDER"

)";
  // Replaces every occurrence of mark. The search resumes after the inserted text, so a path that
  // itself contains the mark is not rewritten again and the loop ends.
  auto put = [&expected](const std::string& mark, const std::string& text) {
    for (std::size_t at = expected.find(mark); at != std::string::npos;
         at = expected.find(mark, at + text.size()))
      expected.replace(at, mark.size(), text);
  };
  // MODULE stands for the module's canonical path, and FOLDER for the directory holding it, which
  // is registered as HELPDIR.
  put("MODULE", module);
  put("FOLDER", std::filesystem::path(module).parent_path().string());
  // The store is kept under HKEY_CURRENT_USER\Software\Classes; the lookups below read the same
  // keys through HKEY_CLASSES_ROOT.
  EXPECT_EQ(ReadAll(RegistryFile()), expected);
  // Hosts see it through the classes root.
  EXPECT_EQ(Value(m_ctrl + "\\InprocServer32"), module);
  EXPECT_EQ(Value("BREVET.BrevetCtrl.1\\CLSID"), GuidToString(CLSID_BrevetCtrl));

  // Unregistering removes the classes, program ids, type library and interface keys. The two
  // category keys keep their "804" descriptions.
  ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK) << ComLastErrorText();
  for (const std::string& gone :
       {m_ctrl, m_page, std::string("BREVET.BrevetCtrl.1"), std::string("BREVET.BrevetPropPage.1"), m_lib,
        "Interface\\" + GuidToString(DIID__DBrevet)}) {
    // nullopt means the key itself is gone, not just its default value.
    EXPECT_EQ(Value(gone), std::nullopt) << gone;
  }
  EXPECT_EQ(Value(m_initializing, "804"), "初始化安全！");
  EXPECT_EQ(Value(m_scripting, "804"), "脚本操作安全！");
  EXPECT_EQ(CallEntry("DllUnregisterServer"), SELFREG_E_TYPELIB);  // nothing is registered any more
}

TEST_F(ModuleTest, RegistrationStopsAtTheFirstFailingStep) {
  // A volatile key cannot hold the lasting keys registration writes below it.
  struct Case {
    const char* blocked;
    HRESULT hr;
    bool typeLibDone, classDone;
  };
  // Registration runs type library, then classes, then categories, and a blocked top-level key
  // stops it at that step. Blocking TypeLib leaves nothing; blocking CLSID leaves the type
  // library; blocking the categories leaves both earlier steps and returns plain E_FAIL.
  for (const Case& c :
       {Case{"TypeLib", SELFREG_E_TYPELIB, false, false}, Case{"CLSID", SELFREG_E_CLASS, true, false},
        Case{"Component Categories", E_FAIL, true, true}}) {
    // Each case starts from an empty registry store and a fresh run directory with owner-only
    // permissions, so no key from the previous case can satisfy the checks.
    std::filesystem::remove_all(m_root / "registry");
    std::filesystem::remove_all(m_root / "run");
    std::filesystem::create_directories(m_root / "run");
    std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
    MakeVolatile(c.blocked);
    EXPECT_EQ(CallEntry("DllRegisterServer"), c.hr) << c.blocked;
    // The presence of the type library's 1.0 key shows whether the first step completed.
    EXPECT_EQ(Value(m_lib + "\\1.0").has_value(), c.typeLibDone) << c.blocked;  // nothing rolled back
    EXPECT_EQ(Value("BREVET.BrevetCtrl.1\\CLSID").has_value(), c.classDone) << c.blocked;
  }
}

TEST_F(ModuleTest, DamagedRegistryFailsRegistrationAndIsKept) {
  // The store is cut off in the middle of a key name, so it cannot be parsed.
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Cla";
  WriteAll(RegistryFile(), damaged);
  // The failure surfaces at the first step, the type library. The error text names the damage, and
  // the file is left byte for byte as it was instead of being rewritten.
  EXPECT_EQ(CallEntry("DllRegisterServer"), SELFREG_E_TYPELIB);
  EXPECT_NE(ComLastErrorText().find("damaged"), std::string::npos) << ComLastErrorText();
  EXPECT_EQ(ReadAll(RegistryFile()), damaged);
}

TEST_F(ModuleTest, CreatedByProgramIdWithItsTypeInformation) {
  // Offscreen, so creating the control needs no display, unless a platform is already chosen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  CLSID clsid;
  // The program id resolves through the keys DllRegisterServer has just written.
  ASSERT_EQ(CLSIDFromProgID("BREVET.BrevetCtrl.1", &clsid), S_OK);
  {
    CRefPtr<IDispatch> control;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, IDispatch::kIid, control.Receive()), S_OK)
        << ComLastErrorText();
    CRefPtr<CTypeInfo> info;
    ASSERT_EQ(control->GetTypeInfo(&info), S_OK) << ComLastErrorText();
    // Builds an expected member with no parameters and not read-only, as every member of the
    // interface is here.
    auto member = [](const char16_t* name, DISPID id, MemberKind kind, VARTYPE type, const char16_t* help) {
      return CTypeMember{.m_dispId = id,
                         .m_name = name,
                         .m_kind = kind,
                         .m_type = type,
                         .m_params = {},
                         .m_readOnly = false,
                         .m_helpString = help};
    };
    // Vector equality makes order part of the expectation: the four properties (ids 0, 1, 6, 8)
    // come before the five methods.
    const CTypeDesc dispatch{
        .m_guid = DIID__DBrevet,
        .m_name = u"_DBrevet",
        .m_kind = TypeKind::Dispatch,
        .m_helpString = u"Brevet Control 的调度接口",
        .m_flags = 0,
        .m_members = {member(u"ticketXmlData", 0, MemberKind::Property, VT_BSTR, u""),
                      member(u"templetXml", 1, MemberKind::Property, VT_BSTR, u""),
                      member(u"PageBottomPadding", 6, MemberKind::Property, VT_I2, u""),
                      member(u"Scale", 8, MemberKind::Property, VT_I2, u""),
                      member(u"ShowTicket", 2, MemberKind::Method, VT_VOID, u"方法ShowTicket"),
                      member(u"AboutBox", DISPID_ABOUTBOX, MemberKind::Method, VT_VOID, u""),
                      member(u"Print", 4, MemberKind::Method, VT_VOID, u"方法Print"),
                      member(u"TestLocalFile", 5, MemberKind::Method, VT_VOID, u"方法TestLocalFile"),
                      member(u"PrintTicket", 7, MemberKind::Method, VT_VOID, u"方法PrintTicket")},
        .m_implTypes = {}};
    EXPECT_EQ(info->Desc(), dispatch);
    // Every name the type information lists must map to the same id through the object's own
    // GetIDOfName.
    for (const CTypeMember& m : dispatch.m_members) {
      DISPID id = 0;
      EXPECT_EQ(control->GetIDOfName(m.m_name, &id), S_OK);  // the object answers as its type says
      EXPECT_EQ(id, m.m_dispId);
    }
    EXPECT_EQ(info->FindMember(3), nullptr);  // id 3 is not used

    CRefPtr<CTypeLib> lib;
    // Asks for version 1.0, the version under which the library's TypeLib key was registered.
    ASSERT_EQ(LoadRegTypeLib(LIBID_BrevetLib, 1, 0, 2052, &lib), S_OK);
    EXPECT_EQ(lib->Name(), u"BrevetLib");
    CRefPtr<CTypeInfo> coclass, events;
    ASSERT_EQ(lib->FindType(u"Brevet", &coclass), S_OK);
    // The coclass can be created and is a control. It implements the dispatch interface as default
    // and the event interface as default source.
    EXPECT_EQ(coclass->Desc(),
              (CTypeDesc{.m_guid = CLSID_BrevetCtrl,
                         .m_name = u"Brevet",
                         .m_kind = TypeKind::CoClass,
                         .m_helpString = u"Brevet Control",
                         .m_flags = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
                         .m_members = {},
                         .m_implTypes = {{DIID__DBrevet, true, false}, {DIID__DBrevetEvents, true, true}}}));
    ASSERT_EQ(lib->FindType(DIID__DBrevetEvents, &events), S_OK);
    // The event interface declares no members.
    EXPECT_EQ(events->Desc(), (CTypeDesc{.m_guid = DIID__DBrevetEvents,
                                         .m_name = u"_DBrevetEvents",
                                         .m_kind = TypeKind::Dispatch,
                                         .m_helpString = u"Brevet Control 的事件接口",
                                         .m_flags = 0,
                                         .m_members = {},
                                         .m_implTypes = {}}));

    // Scripted through the dispatch interface, as a page does.
    EXPECT_TRUE(QueryInterfacePtr<IControlView>(control.Get()));
    CRefPtr<IDispatch> byIid;
    // The dispatch interface's own IID is answered like IDispatch. Scale is then put as Int32 and
    // read back, by its lower-case name, as Int16.
    EXPECT_EQ(control->QueryInterface(DIID__DBrevet, byIid.Receive()), S_OK);
    EXPECT_EQ(DispPutProperty(byIid.Get(), u"Scale", CVariant(std::int32_t{-5})), S_OK);
    CVariant scale;
    EXPECT_EQ(DispGetProperty(byIid.Get(), u"scale", &scale), S_OK);
    EXPECT_TRUE(scale == CVariant(std::int16_t{-5}));

    // The control lists one property page, whose class is also reachable through its program id.
    auto pages = QueryInterfacePtr<ISpecifyPropertyPages>(control.Get());
    ASSERT_TRUE(pages);
    std::vector<CLSID> list;
    EXPECT_EQ(pages->GetPages(&list), S_OK);
    EXPECT_EQ(list, std::vector<CLSID>{CLSID_BrevetPropPage});
    CLSID pageClsid;
    ASSERT_EQ(CLSIDFromProgID("BREVET.BrevetPropPage.1", &pageClsid), S_OK);
    CRefPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(pageClsid, nullptr, IPropertyPage::kIid, page.Receive()), S_OK);
    std::string title;
    int width = 0, height = 0;
    // Title and size come from the page's template: the tab title, and 250 by 62 dialog units.
    EXPECT_EQ(page->GetPageInfo(&title, &width, &height), S_OK);
    EXPECT_EQ(title, "常规");
    EXPECT_EQ(width, 250);
    EXPECT_EQ(height, 62);

    auto verbs = QueryInterfacePtr<IControlVerbs>(control.Get());
    ASSERT_TRUE(verbs);
    // Verb 12 is not one the control knows.
    EXPECT_EQ(verbs->DoVerb(12), OLEOBJ_E_INVALIDVERB);
    // The Properties verb opens the page; with nobody to close it (no display) it refuses to block.
    EXPECT_EQ(verbs->DoVerb(OLEIVERB_PROPERTIES), E_FAIL);
    verbs.Reset();

    // References obtained in this scope are still held, so the module must stay loaded.
    CoFreeUnusedLibraries();  // objects live: the module stays
    EXPECT_EQ(CoLoadedModules(),
              std::vector<std::string>{std::filesystem::canonical(BREVET_MODULE).string()});
  }
  // Every reference from the scope is gone, so CoFreeUnusedLibraries now unloads the module.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(CoLoadedModules().empty());
}

namespace {
// A host's event sink: answers the interfaces it is built with, counts the calls it gets.
class CEventSink : public CUnknownImpl<IDispatch> {
 public:
  // answers lists the IIDs, beyond IUnknown, for which FindInterface returns this object; IUnknown
  // is always answered.
  explicit CEventSink(std::vector<IID> answers) : m_answers(std::move(answers)) {}
  HRESULT GetTypeInfo(CRefPtr<CTypeInfo>*) override { return E_NOTIMPL; }
  HRESULT GetIDOfName(std::u16string_view, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Every call is counted and succeeds, whatever its id or arguments.
  HRESULT Invoke(DISPID, std::uint16_t, std::span<const CVariant>, CVariant*) override {
    ++m_calls;
    return S_OK;
  }
  int m_calls = 0;

 protected:
  // Every answered IID yields the same IDispatch pointer.
  void* FindInterface(const IID& iid) override {
    if (iid == IUnknown::kIid) return static_cast<IDispatch*>(this);
    for (const IID& answer : m_answers) {
      if (iid == answer) return static_cast<IDispatch*>(this);
    }
    return nullptr;
  }

 private:
  std::vector<IID> m_answers;
};
}  // namespace

// A host connects to the control's default source, as the type library names it; the control
// fires nothing, and a disconnected host leaves nothing behind.
TEST_F(ModuleTest, HostConnectsToTheDefaultSource) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  CRefPtr<CTypeLib> lib;
  ASSERT_EQ(LoadRegTypeLib(LIBID_BrevetLib, 1, 0, 0, &lib), S_OK) << ComLastErrorText();
  CRefPtr<CTypeInfo> coclass;
  ASSERT_EQ(lib->FindType(CLSID_BrevetCtrl, &coclass), S_OK);
  IID source{};
  // Takes the implemented type that is both default and source, the way a host finds the outgoing
  // interface; a later such entry would replace an earlier one.
  for (const CImplementedType& type : coclass->Desc().m_implTypes) {
    if (type.m_default && type.m_source) source = type.m_iid;
  }
  ASSERT_EQ(source, DIID__DBrevetEvents);

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("BREVET.BrevetCtrl.1", &clsid), S_OK);
  {
    CRefPtr<IDispatch> control;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, IDispatch::kIid, control.Receive()), S_OK)
        << ComLastErrorText();
    auto container = QueryInterfacePtr<IConnectionPointContainer>(control.Get());
    ASSERT_TRUE(container);
    std::vector<CRefPtr<IConnectionPoint>> points;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    ASSERT_EQ(points.size(), 1u);
    CRefPtr<IConnectionPoint> point;
    // Only the event interface has a point: asking for the dispatch interface fails and leaves the
    // out pointer empty.
    EXPECT_EQ(container->FindConnectionPoint(DIID__DBrevet, &point), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(point);
    ASSERT_EQ(container->FindConnectionPoint(source, &point), S_OK);
    // The point found by IID is the same object the enumeration returned.
    EXPECT_EQ(point, points[0]);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__DBrevetEvents);
    CRefPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    // Both sides are brought to IDispatch and compared as IUnknown pointers, showing that the
    // container handed back is the control itself.
    EXPECT_EQ(static_cast<IUnknown*>(QueryInterfacePtr<IDispatch>(back.Get()).Get()),
              static_cast<IUnknown*>(control.Get()));

    // Sinks that answer the event interface or plain IDispatch connect; others cannot.
    CRefPtr<CEventSink> typed(new CEventSink({DIID__DBrevetEvents}));
    CRefPtr<CEventSink> plain(new CEventSink({IDispatch::kIid}));
    CRefPtr<CEventSink> neither(new CEventSink({}));
    // cookie3 starts non-zero so that the failing Advise can be seen resetting it to 0.
    std::uint32_t cookie1 = 0, cookie2 = 0, cookie3 = 7;
    // A sink that answers the event interface or plain IDispatch is accepted; a sink answering
    // neither gets CONNECT_E_CANNOTCONNECT.
    ASSERT_EQ(point->Advise(typed.Get(), &cookie1), S_OK);
    ASSERT_EQ(point->Advise(plain.Get(), &cookie2), S_OK);
    EXPECT_EQ(point->Advise(neither.Get(), &cookie3), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie3, 0u);
    EXPECT_NE(cookie1, 0u);
    // Cookies are non-zero and distinct per connection, and Unadvise takes them back one by one.
    EXPECT_NE(cookie1, cookie2);
    std::vector<CConnectData> connections;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    EXPECT_EQ(connections.size(), 2u);
    // Emptied so the second enumeration is judged only by what it returns.
    connections.clear();

    // Scripting the control fires nothing.
    EXPECT_EQ(DispPutProperty(control.Get(), u"Scale", CVariant(std::int16_t{150})), S_OK);
    // ShowTicket with no template or data still returns S_OK, and neither sink is called.
    EXPECT_EQ(DispCall(control.Get(), u"ShowTicket"), S_OK);
    EXPECT_EQ(typed->m_calls + plain->m_calls, 0);

    EXPECT_EQ(point->Unadvise(cookie1), S_OK);
    // A cookie can be used once: a second Unadvise finds no connection.
    EXPECT_EQ(point->Unadvise(cookie1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie2), S_OK);
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    EXPECT_TRUE(connections.empty());
  }
  CoFreeUnusedLibraries();
  EXPECT_TRUE(CoLoadedModules().empty()) << "the point and the container left no reference behind";
}

namespace {
// A host's site: counts the repaint requests of its control.
class CCountingSite : public CUnknownImpl<IControlSite> {
 public:
  // Each InvalidateControl call counts as one repaint request, whatever rectangle it gives.
  void InvalidateControl(const gdi::CRect*) override { ++m_requests; }
  int m_requests = 0;
};

// Reads a file from the source tree's examples directory as raw bytes; a file that cannot be
// opened reads as an empty string.
std::string ReadExample(const char* name) {
  std::ifstream in(std::filesystem::path(BREVET_SOURCE_DIR) / "examples" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TEST_F(ModuleTest, HostDrawsTheControlAndHearsItsRepaintRequests) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK) << ComLastErrorText();
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("BREVET.BrevetCtrl.1", &clsid), S_OK);
  CRefPtr<IDispatch> control;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, IDispatch::kIid, control.Receive()), S_OK) << ComLastErrorText();
  auto view = QueryInterfacePtr<IControlView>(control.Get());
  ASSERT_TRUE(view);
  CRefPtr<CCountingSite> site(new CCountingSite());
  // From here on the site receives the control's repaint requests.
  ASSERT_EQ(view->SetSite(site.Get()), S_OK);
  ASSERT_EQ(view->SetExtent(400, 300), S_OK);

  auto picture = gdi::CGdiBitmap::Create(400, 300);
  // Draws the control into the 400 by 300 bitmap, then counts non-white pixels on every second row
  // and column, 200 × 150 = 30000 samples. The drawing context is closed in its own scope before
  // any pixel is read.
  auto countInk = [&] {
    {
      auto dc = gdi::CGdiContext::CreateForBitmap(*picture);
      EXPECT_EQ(view->Draw(*dc, gdi::CRect{0, 0, 400, 300}), S_OK);
    }
    int ink = 0;
    for (int y = 0; y < 300; y += 2) {
      for (int x = 0; x < 400; x += 2) ink += picture->Pixel(x, y) != gdi::Rgb(255, 255, 255);
    }
    return ink;
  };
  EXPECT_EQ(countInk(), 0);  // nothing filled yet: white

  // Requests are counted from this point, so any made during setup do not count.
  const int before = site->m_requests;
  // Texts as a page's script hands them over (UTF-8 files, automation strings here).
  EXPECT_EQ(DispPutProperty(control.Get(), u"templetXml",
                            CVariant(Utf8ToUtf16(ReadExample("receipt-template.xml")))),
            S_OK);
  EXPECT_EQ(DispPutProperty(control.Get(), u"ticketXmlData",
                            CVariant(Utf8ToUtf16(ReadExample("receipt-data.xml")))),
            S_OK);
  EXPECT_EQ(DispCall(control.Get(), u"ShowTicket"), S_OK);
  // ShowTicket asks the host for at least one repaint.
  EXPECT_GT(site->m_requests, before);
  EXPECT_GT(countInk(), 100);  // the preview's pages
  // Detaches the site before the locals unwind: site is released before view and control because
  // it was declared after them.
  view->SetSite(nullptr);
}
