#pragma once
// The module's fixed identifiers: the same in every build, since pages and registries keep them.
#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr platform::CLSID CLSID_BrevetCtrl =
    platform::GuidLiteral("{B3BB71A4-28D1-4B96-8BB3-79692BACA0EC}");
inline constexpr platform::CLSID CLSID_BrevetPropPage =
    platform::GuidLiteral("{ADEAEA26-F3CA-4E23-A16A-6C7C670DBE73}");
inline constexpr platform::GUID LIBID_BrevetLib =
    platform::GuidLiteral("{92091AC0-9FC9-4D3F-B480-2782D3DAB794}");
inline constexpr platform::IID DIID__DBrevet =
    platform::GuidLiteral("{2DEADF02-2360-45C6-B896-4AC284222EEF}");
inline constexpr platform::IID DIID__DBrevetEvents =
    platform::GuidLiteral("{2E18FFE8-F1A9-4F3B-BEE2-2FB94580DD61}");

// Dispatch ids of the scriptable interface.
enum EBrevetDispId : platform::DISPID {
  kDispTicketXmlData = 0,
  kDispTempletXml = 1,
  kDispShowTicket = 2,
  kDispPrint = 4,
  kDispTestLocalFile = 5,
  kDispPageBottomPadding = 6,
  kDispPrintTicket = 7,
  kDispScale = 8,
  kDispAboutBox = platform::DISPID_ABOUTBOX,
};

inline constexpr char kBrevetCtrlProgId[] = "BREVET.BrevetCtrl.1";
inline constexpr char kBrevetPropPageProgId[] = "BREVET.BrevetPropPage.1";

inline constexpr std::uint16_t kBrevetLibMajor = 1;
inline constexpr std::uint16_t kBrevetLibMinor = 0;

// Activate when visible, set client site first, inside-out, cannot link inside, recompose on resize.
inline constexpr std::uint32_t kBrevetMiscStatus = 0x100 | 0x20000 | 0x80 | 0x10 | 0x1;
static_assert(kBrevetMiscStatus == 0x20191);

// Resource ids.
inline constexpr int IDS_BREVET = 1;
inline constexpr int IDS_BREVET_PPG = 2;
inline constexpr int IDS_BREVET_PPG_CAPTION = 200;
inline constexpr int IDD_ABOUTBOX_BREVET = 1;
inline constexpr int IDD_PROPPAGE_BREVET = 200;
inline constexpr int IDI_ABOUTDLL = 1;
inline constexpr int IDB_BREVET = 1;
