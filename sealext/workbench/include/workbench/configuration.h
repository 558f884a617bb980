#pragma once
// The workbench's settings from the encrypted ini file PdfSealExt.cfg, section "common". Every
// field holds its default until a readable file says otherwise.
#include <cstdint>
#include <string>

namespace seal::workbench {

struct TWorkbenchConfig {
  int SoftVer = 0;  // seal source and logging mode, 0 to 3
  int SoftOrg = 0;
  bool AutoAddWater = false;
  int AutoWaterX = 10;
  int AutoWaterY = 10;
  bool OpenButtonVisible = true;
  bool PrintButtonVisible = true;
  bool UnitSealButtonVisible = false;
  bool PrivateSignButtonVisible = false;
  bool MultPageSealButtonVisible = false;
  bool WaterButtonVisible = false;
  bool PostilButtonVisible = false;
  bool HandSignButtonVisible = false;
  bool SealListButtonVisible = true;
  bool MuchPageSignButtonVisible = false;
  bool BarCodeBtnButtonVisible = false;
  bool SignSetButtonVisible = false;
  bool ShowToBoard = true;
  int SSLOptions_Method = 1;  // as stored; transfers never offer less than TLS 1.2
  int SSLOptions_Mode = 0;
  // Recognised and kept; nothing in the workbench acts on them.
  int InsertPrintNumber = 0;
  int WaterOpacity = 50;
  std::string SealProofNumber;
  std::string SealWaterFont = "Microsoft Sans Serif";
  double SealWaterFontSize = 10.0;
  std::string SealWaterFontColor = "#FF4A4A";
  bool NotKeyBlackSeal = true;
  int MultSealRemote = 10;
  bool PrintSetButtonVisible = false;
  bool DisplaySealDate = false;
  int SealDateFormat = 0;
  std::string SealDateFont = "Microsoft Sans Serif";
  int SealDateFontSize = 11;
  std::string SealDateFontColor = "clBlack";
  int SealDateRect = 0;
  bool DisplayViewCer = true;
  bool DisplayDeleteSeal = true;
  std::string PrintSetDefault = "3";
  bool VisibleFileID = false;
  std::string FileIDFont = "Microsoft Sans Serif";
  int FileIDFontSize = 11;
  std::string FileIDColor = "#FF0000";
  bool LoadHWboard = false;
  bool SealNameByB64 = false;
  // Largest body a document transfer accepts from a server (download or zip entry), in MiB;
  // values below 1 keep the default.
  int MaxTransferMB = 1024;
  uint64_t MaxTransferBytes() const {
    return uint64_t(MaxTransferMB > 0 ? MaxTransferMB : 1024) << 20;
  }

  // Seconds a seal server request may take in each of its steps; values below 1 keep 30, more
  // than an hour is an hour.
  int ServerTimeout = 30;
  uint32_t ServerTimeoutMs() const {
    const int seconds = ServerTimeout < 1 ? 30 : ServerTimeout > 3600 ? 3600 : ServerTimeout;
    return uint32_t(seconds) * 1000;
  }

  // The two key strings FolioDecrypt takes to decrypt the UserPin of a key held by a Windows
  // provider (keys FolioKey1 and FolioKey2); empty: no PIN is given to the provider.
  std::string FolioKey1;
  std::string FolioKey2;

  // The oldest protocol HTTPS transfers offer, as TLS's version number: 1.2 whatever
  // SSLOptions_Method names (SSL 2, SSL 3 and TLS 1.0 are kept as read, never offered).
  static constexpr uint16_t kMinimumTlsVersion = 0x0303;
  uint16_t MinimumTlsVersion() const { return kMinimumTlsVersion; }
};

// The configuration file's name in the Windows folder and in the host folder.
constexpr char kConfigFileName[] = "PdfSealExt.cfg";

// Reads PdfSealExt.cfg from windowsFolder, else from hostFolder, decrypted with passphrase into
// a temporary ini file in tempFolder that only its owner can read and that is gone when this
// returns. A missing, damaged or foreign file gives every default; nothing is reported.
TWorkbenchConfig ReadConfiguration(const std::string& windowsFolder, const std::string& hostFolder,
                                   const std::string& passphrase, const std::string& tempFolder);

// Every key of section "common" of an ini file; missing or malformed keys keep their default.
TWorkbenchConfig ReadConfigurationIni(const std::string& iniPath);

}  // namespace seal::workbench
