#pragma once
// Control identifiers of the seal chooser.
#define IDD_CHOOSE_SEAL 100
#define IDC_SEAL_LIST 101
