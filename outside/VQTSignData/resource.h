#pragma once
// Control identifiers of the signature details dialog.
#define IDD_SIGN_INFO 100
#define IDC_SIGNER 101
#define IDC_REASON 102
#define IDC_TIME 103
#define IDC_LOCATION 104
#define IDC_VALIDITY 105
#define IDC_SUBJECT 106
#define IDC_ISSUER 107
#define IDC_PERIOD 108
