#pragma once
// Identifiers of the workbench's dialog resources, shared by the .rc file, the code behind the
// dialogs and the tests that drive them. Plain defines: the resource compiler reads this too.

// The message window. Its buttons carry the standard identifiers so that the dialog's result
// is the button's: IDOK, IDYES, IDNO, IDCANCEL.
#define IDD_MESSAGE 100
#define IDC_MESSAGE_ICON 101
#define IDC_MESSAGE_TEXT 102

// The seal list; its close button is IDCANCEL, so Esc and the caption's close do the same.
#define IDD_SEAL_LIST 110
#define IDC_SEAL_LIST 111

// The straddle seal dialog and the multi-page seal dialog; both have IDOK and IDCANCEL and share
// the seal-type buttons.
#define IDD_STRADDLE 120
#define IDD_MULTI_PAGE 121
#define IDC_SEAL_TYPE_UNIT 122
#define IDC_SEAL_TYPE_PERSONAL 123
#define IDC_PAGES_PER_SEAL 124
#define IDC_PAGES_PER_SEAL_UPDOWN 125
#define IDC_SEAL_LAYOUT 126
#define IDC_ALL_PAGES 127
#define IDC_PAGE_RANGE 128
#define IDC_PAGE_RANGE_TEXT 129

// 140 to 161 are the watermark dialogs' (watermark_ids.h): one numbering for the whole module.
// The seal server's dialogs: login (with its waiting panel), seal chooser, PFX password. Each
// has IDOK; login and chooser also IDCANCEL.
#define IDD_LOGIN 170
#define IDC_LOGIN_USER 171
#define IDC_LOGIN_PASSWORD 172
#define IDC_LOGIN_WAIT 173
#define IDD_CHOOSE_SEAL 174
#define IDC_SEAL_NAMES 175
#define IDD_PFX_PASSWORD 176
#define IDC_PFX_PASSWORD 177
