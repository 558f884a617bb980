#pragma once
// Identifiers of the watermark options and barcode dialogs, shared by their .rc file, the code
// behind them and the tests that drive them. Plain defines: the resource compiler reads this too.

// The watermark options dialog: "确定" is IDOK, "关闭" IDCANCEL.
#define IDD_WATERMARK 140
#define IDC_WATER_MANUAL 141
#define IDC_WATER_AUTOMATIC 142
#define IDC_WATER_DIGITAL 143
#define IDC_WATER_OPTICAL 144

// The barcode dialog: "确定" is IDOK, "取消" IDCANCEL.
#define IDD_BARCODE 150
#define IDC_BARCODE_NUMBER 151
#define IDC_BARCODE_NUMBER_TEXT 152
#define IDC_BARCODE_NEW_NUMBER 153
#define IDC_BARCODE_OWNER 154
#define IDC_BARCODE_OWNER_TEXT 155
#define IDC_BARCODE_DATE 156
#define IDC_BARCODE_TIME 157
#define IDC_BARCODE_CUSTOM 158
#define IDC_BARCODE_CUSTOM_TEXT 159
#define IDC_BARCODE_QR 160
#define IDC_BARCODE_PREVIEW 161
