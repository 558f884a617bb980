#pragma once
// Identifiers of the workbench's dialog resources, shared by the .rc file, the code behind the
// dialogs and the tests that drive them. Plain defines: the resource compiler reads this too.

// The message window. Its buttons carry the standard identifiers so that the dialog's result
// is the button's: IDOK, IDYES, IDNO, IDCANCEL.
#define IDD_MESSAGE 100
#define IDC_MESSAGE_ICON 101
#define IDC_MESSAGE_TEXT 102
