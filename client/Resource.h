#pragma once
// Identifiers of the program's resources and commands.

// Frame resource: menu, accelerators, icon and title string.
constexpr int IDR_MAINFRAME = 128;

// Strings.
constexpr int AFX_IDS_APP_TITLE = 57344;
constexpr int IDP_OLE_INIT_FAILED = 100;
constexpr int IDP_SOCKETS_INIT_FAILED = 104;

// Dialogs and their controls.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_CONFIG = 131;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_START_PAGE = 1000;
constexpr int IDC_TRUSTED_SITE = 1001;
constexpr int IDC_ONLINE_CONSULT = 1002;

// Child windows.
constexpr int AFX_IDW_BROWSER = 57346;
constexpr int AFX_IDW_VIEW = 57347;

// Commands.
constexpr int ID_CLIENT_SETTINGS = 32773;
constexpr int ID_FILE_PAGE_SETUP = 32782;
constexpr int ID_FILE_CLOSE = 57602;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
