// The workbench's life under Windows: its configuration read from the right folder (or every
// default), the start-up clean-up that keeps to the suite's own stale files, and the
// destruction that takes the page folder with it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/config_cipher.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/temp_files.h"

namespace seal::workbench {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Uses the build's pass phrase at the minimum iteration count, so the file is one the workbench
// can read; passing another phrase makes a file it must reject.
std::string Encrypt(const std::string& ini, const char* phrase = SEAL_CONFIG_PASSPHRASE) {
  return engine::EncryptConfig(ini, phrase, engine::kConfigMinIterations);
}

// Last written exactly one day before now: always another local day than today's.
void MakeYesterdays(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets the same call open folders as well as files, and only the
  // write-attributes right is needed to change a time.
  win::UniqueFile file(CreateFileW(win::Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(file);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  // FILETIME counts 100-nanosecond ticks: 24 * 3600 seconds * 10,000,000 ticks per second is one
  // day back.
  t.QuadPart -= 24ull * 3600 * 10000000;
  const FILETIME then{t.LowPart, t.HighPart};
  // Only the last-write time changes; the null pointers leave creation and access times as they
  // are.
  ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &then));
}

// Each test gets its own scratch directory with four folders. The temporary folder is kept with a
// trailing backslash and the other two without, so Temp(name) is a plain join while configuration
// paths add "\\PdfSealExt.cfg" themselves.
class Workbench : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"temp", "windows", "host", "elsewhere"})
      fs::create_directory(dir.Path() / name);
    folders.TempFolder = Folder("temp") + "\\";
    folders.WindowsFolder = Folder("windows");
    folders.HostFolder = Folder("host");
  }
  std::string Folder(const std::string& name) const {
    // make_preferred turns every separator into a backslash, so these strings compare equal to the
    // paths the workbench builds.
    return fs::path(dir.File(name)).make_preferred().string();
  }
  std::string Temp(const std::string& name) const { return folders.TempFolder + name; }
  // Names in the temporary folder that end with ext.
  std::vector<std::string> TempFilesEndingWith(const std::string& ext) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(Folder("temp"))) {
      const std::string name = entry.path().filename().string();
      // The suffix match is case-sensitive; the tests use it to show that no decrypted ".ini" copy
      // is left in the temporary folder.
      if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        found.push_back(name);
    }
    return found;
  }

  test::TempDir dir;
  TWorkbenchFolders folders;
};

TEST_F(Workbench, WithoutConfigurationEveryValueIsTheDefault) {
  // Neither the windows nor the host folder holds PdfSealExt.cfg here.
  TfrmPDF form(folders);
  const TWorkbenchConfig& c = form.Config;
  EXPECT_EQ(c.SoftVer, 0);
  EXPECT_TRUE(c.OpenButtonVisible && c.PrintButtonVisible && c.SealListButtonVisible &&
              c.ShowToBoard);
  EXPECT_FALSE(c.UnitSealButtonVisible || c.PrivateSignButtonVisible ||
               c.MultPageSealButtonVisible || c.WaterButtonVisible || c.PostilButtonVisible ||
               c.HandSignButtonVisible || c.MuchPageSignButtonVisible ||
               c.BarCodeBtnButtonVisible || c.SignSetButtonVisible);
  EXPECT_EQ(c.SSLOptions_Method, 1);
  EXPECT_EQ(form.HostFolder, folders.HostFolder);
  // The page folder: a fresh suite stem in the temporary folder, not made yet.
  ASSERT_EQ(form.PagePath.size(), folders.TempFolder.size() + 11);
  EXPECT_EQ(form.PagePath.substr(0, folders.TempFolder.size()), folders.TempFolder);
  EXPECT_TRUE(IsSuiteStem(win::Wide(form.PagePath.substr(folders.TempFolder.size(), 10))));
  EXPECT_EQ(form.PagePath.back(), '\\');
  EXPECT_FALSE(fs::exists(form.PagePath));
  // Constructing the form creates its window and registers it as the current form; destruction
  // clears that again, as the destruction test checks.
  EXPECT_NE(form.Handle(), nullptr);
  EXPECT_EQ(TfrmPDF::Current(), &form);
}

TEST_F(Workbench, EveryKeyIsReadFromTheWindowsFolderFirst) {
  // Non-default values on purpose: -5 shows negatives are kept, 2 that any non-zero reads as true,
  // 0x10 that hex is read as 16, and "abc" that a non-number falls back to the default.
  const std::string full =
      "[common]\r\nSoftVer=1\r\nSoftOrg=7\r\nAutoAddWater=1\r\nAutoWaterX=-5\r\nAutoWaterY=30\r\n"
      "OpenButtonVisible=0\r\nPrintButtonVisible=0\r\nUnitSealButtonVisible=1\r\n"
      "PrivateSignButtonVisible=2\r\nMultPageSealButtonVisible=1\r\nWaterButtonVisible=1\r\n"
      "PostilButtonVisible=1\r\nHandSignButtonVisible=1\r\nSealListButtonVisible=0\r\n"
      "MuchPageSignButtonVisible=1\r\nBarCodeBtnButtonVisible=1\r\nSignSetButtonVisible=1\r\n"
      "ShowToBoard=0\r\nSSLOptions_Method=0\r\nSSLOptions_Mode=1\r\nInsertPrintNumber=1\r\n"
      "WaterOpacity=abc\r\nSealProofNumber=A-17\r\nSealWaterFont=\xcb\xce\xcc\xe5\r\n"
      "SealWaterFontSize=12.5\r\nSealWaterFontColor=#000000\r\nNotKeyBlackSeal=0\r\n"
      "MultSealRemote=0x10\r\nPrintSetDefault=2\r\nFileIDFontSize=14\r\nSealNameByB64=1\r\n";
  WriteFile(folders.WindowsFolder + "\\PdfSealExt.cfg", Encrypt(full));
  // A different SoftVer in the host copy proves which folder wins while both files exist.
  WriteFile(folders.HostFolder + "\\PdfSealExt.cfg", Encrypt("[common]\r\nSoftVer=3\r\n"));
  {
    TfrmPDF form(folders);
    const TWorkbenchConfig& c = form.Config;
    EXPECT_EQ(c.SoftVer, 1);
    EXPECT_EQ(c.SoftOrg, 7);
    EXPECT_TRUE(c.AutoAddWater);
    EXPECT_EQ(c.AutoWaterX, -5);
    EXPECT_EQ(c.AutoWaterY, 30);
    EXPECT_FALSE(c.OpenButtonVisible || c.PrintButtonVisible || c.SealListButtonVisible ||
                 c.ShowToBoard || c.NotKeyBlackSeal);
    EXPECT_TRUE(c.UnitSealButtonVisible && c.PrivateSignButtonVisible &&
                c.MultPageSealButtonVisible && c.WaterButtonVisible && c.PostilButtonVisible &&
                c.HandSignButtonVisible && c.MuchPageSignButtonVisible &&
                c.BarCodeBtnButtonVisible && c.SignSetButtonVisible && c.SealNameByB64);
    // SSL 2 is kept as read; transfers still start at TLS 1.2.
    EXPECT_EQ(c.SSLOptions_Method, 0);
    EXPECT_EQ(c.MinimumTlsVersion(), 0x0303);
    EXPECT_EQ(c.SSLOptions_Mode, 1);
    EXPECT_EQ(c.InsertPrintNumber, 1);
    EXPECT_EQ(c.WaterOpacity, 50);  // not a number: the default
    EXPECT_EQ(c.SealProofNumber, "A-17");
    EXPECT_EQ(c.SealWaterFont, "\xcb\xce\xcc\xe5");  // the ANSI bytes, as written
    EXPECT_DOUBLE_EQ(c.SealWaterFontSize, 12.5);
    EXPECT_EQ(c.SealWaterFontColor, "#000000");
    EXPECT_EQ(c.MultSealRemote, 16);
    EXPECT_EQ(c.PrintSetDefault, "2");
    EXPECT_EQ(c.FileIDFontSize, 14);
    EXPECT_EQ(c.SealDateFontColor, "clBlack");  // absent: the default
  }
  fs::remove(folders.WindowsFolder + "\\PdfSealExt.cfg");
  TfrmPDF hostOnly(folders);
  // With the windows copy gone, the host copy is read: SoftVer 3, and every key it lacks takes its
  // default.
  EXPECT_EQ(hostOnly.Config.SoftVer, 3);
  EXPECT_TRUE(hostOnly.Config.OpenButtonVisible);
  EXPECT_TRUE(TempFilesEndingWith(".ini").empty());
}

TEST_F(Workbench, UnreadableConfigurationGivesDefaultsAndLeavesNoTemporaryFile) {
  const std::string good = Encrypt("[common]\r\nSoftVer=2\r\n");
  std::string flipped = good;
  // Flipping one bit of the middle byte damages the ciphertext without changing its length.
  flipped[good.size() / 2] ^= 0x20;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 1)},
      {"damaged", flipped},
      {"plain ini", "[common]\r\nSoftVer=2\r\n"},
      {"other pass phrase", Encrypt("[common]\r\nSoftVer=2\r\n", "another")},
      {"empty", ""},
  };
  // Each case overwrites the same file and a fresh form reads it; every failure must give SoftVer
  // 0 and the default button set.
  for (const auto& c : cases) {
    WriteFile(folders.WindowsFolder + "\\PdfSealExt.cfg", c.bytes);
    TfrmPDF form(folders);
    EXPECT_EQ(form.Config.SoftVer, 0) << c.what;
    EXPECT_TRUE(form.Config.OpenButtonVisible) << c.what;
    EXPECT_TRUE(TempFilesEndingWith(".ini").empty()) << c.what;
  }
  // A readable file works in the same place, and leaves nothing either.
  WriteFile(folders.WindowsFolder + "\\PdfSealExt.cfg", good);
  TfrmPDF form(folders);
  EXPECT_EQ(form.Config.SoftVer, 2);
  EXPECT_TRUE(TempFilesEndingWith(".ini").empty());
}

// A directory link from the temporary folder to elsewhere, as a symbolic link or, where those
// cannot be made, a junction. False when the system makes neither.
bool IsLink(const std::wstring& path) {
  // Any reparse point counts, so both a symbolic link and a junction pass.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool MakeFolderLink(const std::string& link, const std::string& target) {
  const std::wstring wlink = win::Wide(link);
  wchar_t full[MAX_PATH];
  // Junctions need an absolute target, and the same full path serves the symbolic link.
  if (!GetFullPathNameW(win::Wide(target).c_str(), MAX_PATH, full, nullptr)) return false;
  const std::wstring wtarget = full;
  // The unprivileged flag lets a system in developer mode make the link without elevation; when
  // creation fails, a junction is built instead.
  if (CreateSymbolicLinkW(
          wlink.c_str(), wtarget.c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return IsLink(wlink);
  // A junction starts as an empty directory on which the mount-point reparse data is then set.
  if (!CreateDirectoryW(wlink.c_str(), nullptr)) return false;
  win::UniqueFile handle(CreateFileW(wlink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
  // The mount-point reparse buffer: tag, lengths, then the NT target and the printed target.
  const std::wstring nt = L"\\??\\" + wtarget;
  // Size: 8 header bytes (tag, data length, reserved), 8 bytes of name offsets and lengths, then
  // both names with a terminating null each. For a 4-character target the NT name has 8, giving 16
  // + (8 + 4 + 2) * 2 = 44 bytes.
  std::vector<BYTE> buffer(8 + 8 + (nt.size() + wtarget.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t v) { *reinterpret_cast<WORD*>(&buffer[at]) = WORD(v); };
  *reinterpret_cast<DWORD*>(&buffer[0]) = IO_REPARSE_TAG_MOUNT_POINT;
  // The data length counts everything after the 8-byte header.
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, nt.size() * sizeof(wchar_t));
  // The printed name starts just after the NT name's terminating null, hence the + 1.
  put16(12, (nt.size() + 1) * sizeof(wchar_t));
  put16(14, wtarget.size() * sizeof(wchar_t));
  // The vector is zero-filled, so both terminating nulls are already in place around the copied
  // names.
  std::copy(nt.begin(), nt.end(), reinterpret_cast<wchar_t*>(&buffer[16]));
  std::copy(wtarget.begin(), wtarget.end(),
            reinterpret_cast<wchar_t*>(&buffer[16]) + nt.size() + 1);
  DWORD returned = 0;
  if (!handle || !DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                  DWORD(buffer.size()), nullptr, 0, &returned, nullptr)) {
    // Our own handle is closed before the empty directory is removed.
    handle.Reset();
    RemoveDirectoryW(wlink.c_str());
    return false;
  }
  handle.Reset();
  return IsLink(wlink);
}

TEST_F(Workbench, StartUpCleanupTakesOnlyTheSuitesStaleFiles) {
  struct Entry {
    std::string path;  // under the temporary folder; a trailing '\' makes a folder
    bool yesterday;
    bool survives;
  };
  // Files with .vqt. in the name, in any case, go only when last written on another day; folders
  // emptied that way go too, as do empty ten-character page folders, while repeated-character
  // names and folders still holding today's files stay.
  const std::vector<Entry> tree = {
      {"keep\\", false, true},
      {"keep\\old.vqt.bmp", true, false},
      {"keep\\today.vqt.bmp", false, true},
      {"keep\\old.txt", true, true},
      {"top.VQT.tmp", true, false},
      {"emptied\\", false, false},
      {"emptied\\deep\\", false, false},
      {"emptied\\deep\\old.vqt.ini", true, false},
      {"Xk3pQ9aZ0b\\", false, false},  // an empty page folder of an earlier run
      {"Xk3pQ9aZ0b\\sub\\", false, false},
      {"otherprog\\", false, true},   // another program's empty folder
      {"aabbccddee\\", false, true},  // ten characters, but repeated: not the suite's
      {"Yk3pQ9aZ0c\\", false, true},  // a page folder that is still in use today
      {"Yk3pQ9aZ0c\\Yk3pQ9aZ0c-1.vqt.bmp", false, true},
  };
  for (const Entry& e : tree) {
    const std::string path = Temp(e.path);
    if (e.path.back() == '\\')
      fs::create_directory(path);
    else
      WriteFile(path, "x");
    // Each folder is listed before its files, so creating a file never touches an aged time; no
    // folder is aged itself.
    if (e.yesterday) MakeYesterdays(path);
  }
  // Stale suite files behind a link: the clean-up must not reach them.
  const std::string victim = Folder("elsewhere") + "\\old.vqt.bmp";
  WriteFile(victim, "x");
  MakeYesterdays(victim);
  const bool linked = MakeFolderLink(Temp("link"), Folder("elsewhere"));

  { TfrmPDF form(folders); }
  for (const Entry& e : tree) EXPECT_EQ(fs::exists(Temp(e.path)), e.survives) << e.path;
  // The skip comes after the tree checks, so those still count on systems that can make no link.
  if (!linked) GTEST_SKIP() << "this system makes neither directory symbolic links nor junctions";
  // The aged suite file behind the link survives, so the clean-up did not follow it, and the link
  // itself is left in place.
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(IsLink(win::Wide(Temp("link"))));
}

TEST_F(Workbench, DestructionTakesThePageFolderAndTheTopLevelSuiteFiles) {
  std::string page;
  {
    TfrmPDF form(folders);
    page = form.PagePath;
    // The constructor does not create the page folder, so this call makes it and returns true.
    ASSERT_TRUE(fs::create_directories(page + "sub\\deeper"));
    for (const char* name : {"a-1.vqt.bmp", "seal.bmp", "sub\\deeper\\x.pdf"}) {
      const std::string path = page + name;
      WriteFile(path, "x");
      // Read-only files here, and the read-only sub folder below, must not stop the page folder
      // from being removed.
      ASSERT_TRUE(SetFileAttributesW(win::Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    ASSERT_TRUE(SetFileAttributesW(win::Wide(page + "sub").c_str(), FILE_ATTRIBUTE_READONLY));
    WriteFile(Temp("s1.vqt.bmp"), "x");
    WriteFile(Temp("notes.txt"), "x");
    fs::create_directory(Temp("other"));
    WriteFile(Temp("other\\s2.vqt.bmp"), "x");
  }
  // PagePath ends with a backslash, which is dropped before asking whether the folder exists.
  EXPECT_FALSE(fs::exists(page.substr(0, page.size() - 1)));
  // Today's suite file directly in the temporary folder is removed, while a file without .vqt. in
  // its name is kept.
  EXPECT_FALSE(fs::exists(Temp("s1.vqt.bmp")));
  EXPECT_TRUE(fs::exists(Temp("notes.txt")));
  // Only files directly in the temporary folder; today's files below it are another reader's.
  EXPECT_TRUE(fs::exists(Temp("other\\s2.vqt.bmp")));
  EXPECT_EQ(TfrmPDF::Current(), nullptr);
}

// Start resets the position to 0 and sets the label; kind 1 runs OnPendingFinish, kind 3
// OnCommandFinish, kind 2 neither. The vector is checked right after the calls, so both ran before
// Start returned.
TEST_F(Workbench, ProgressRunnerDispatchesOnTheCallersThread) {
  TfrmPDF form(folders);
  std::vector<int> ran;
  form.OnPendingFinish = [&] { ran.push_back(1); };
  form.OnCommandFinish = [&] { ran.push_back(3); };
  form.Progress.SetPosition(40);
  form.Progress.Start("Sealing", 1);
  EXPECT_EQ(form.Progress.Label(), "Sealing");
  EXPECT_EQ(form.Progress.Position(), 0);
  form.Progress.Start("Nothing", 2);
  form.Progress.Start("Command", 3);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace seal::workbench
