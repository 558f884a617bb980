// What regsvr32 writes for the server and that unregistering removes exactly that.
#include <gtest/gtest.h>

#include "copdf_fixture.h"

namespace seal::test {
namespace {

// The class, type library and interface keys under HKEY_CLASSES_ROOT that registration must create
// and unregistering must remove.
const char kClassKey[] = "CLSID\\{379D4DC5-3E10-4144-9D6C-15BBE090B018}";
const char kLibraryKey[] = "TypeLib\\{9A9C38FC-AA7B-4C0C-92BC-AC3DD4133732}";
const char kInterfaceKey[] = "Interface\\{A9963769-6143-4B9C-8EB7-90D8E613CFA6}";

bool KeyExists(const std::string& key) {
  win::UniqueKey handle;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, win::Wide(key).c_str(), 0, KEY_READ, handle.Put()) ==
         ERROR_SUCCESS;
}

// A text value under HKEY_CLASSES_ROOT; "<missing>" when it is not there.
std::string Value(const std::string& key, const wchar_t* name = nullptr) {
  // The buffer holds 1024 wide characters and RegGetValueW takes its size in bytes. A longer
  // value, a value that is not REG_SZ, or an absent value all read as missing; a null name reads
  // the key's default value.
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CLASSES_ROOT, win::Wide(key).c_str(), name, RRF_RT_REG_SZ, nullptr, data,
                   &size) != ERROR_SUCCESS)
    return "<missing>";
  return win::Ansi(data);
}

// Paths are compared without regard to case, ASCII only, since the registered path and the built
// path may differ in case.
std::string Lower(std::string text) {
  for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Registration, WritesClassProgIdAndTypeLibrary) {
  const std::string classKey = kClassKey;
  EXPECT_EQ(Value(classKey), "CoPDF Object");
  EXPECT_EQ(Lower(Value(classKey + "\\InprocServer32")), Lower(PdfSealExtPath()));
  EXPECT_EQ(Value(classKey + "\\InprocServer32", L"ThreadingModel"), "Apartment");
  EXPECT_EQ(Value(classKey + "\\ProgID"), "PdfSealExt.CoPDF");
  EXPECT_EQ(Value("PdfSealExt.CoPDF"), "CoPDF Object");
  EXPECT_EQ(Value("PdfSealExt.CoPDF\\CLSID"), "{379D4DC5-3E10-4144-9D6C-15BBE090B018}");
  EXPECT_EQ(Value(std::string(kLibraryKey) + "\\1.0"), "PdfSealExt Library");
  EXPECT_TRUE(KeyExists(kInterfaceKey));
}

// A foreign value is placed under the ProgID key, unregistering is checked, and then registration
// is restored, because the global environment registers only once, before all tests.
TEST(Registration, UnregisteringRemovesEveryEntryAndOnlyThose) {
  // Someone else's value under the ProgID keeps that key, and only that.
  win::UniqueKey progId;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"PdfSealExt.CoPDF", 0, KEY_SET_VALUE, progId.Put()),
            ERROR_SUCCESS);
  const wchar_t foreign[] = L"kept";
  ASSERT_EQ(RegSetValueExW(progId.Get(), L"Foreign", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(foreign), sizeof foreign),
            ERROR_SUCCESS);
  progId.Reset();

  ASSERT_EQ(RunRegsvr32(true), 0);
  EXPECT_FALSE(KeyExists(kClassKey));
  EXPECT_FALSE(KeyExists(kLibraryKey));
  EXPECT_FALSE(KeyExists(kInterfaceKey));
  EXPECT_FALSE(KeyExists("PdfSealExt.CoPDF\\CLSID"));
  EXPECT_EQ(Value("PdfSealExt.CoPDF"), "<missing>");
  EXPECT_EQ(Value("PdfSealExt.CoPDF", L"Foreign"), "kept");
  {
    // CLSIDFromProgID needs COM initialised on the thread, hence the apartment in its own scope.
    win::ComApartment apartment;
    CLSID clsid{};
    EXPECT_NE(CLSIDFromProgID(L"PdfSealExt.CoPDF", &clsid), S_OK);
  }

  // Back as the other tests expect it; the foreign value goes with its key.
  RegDeleteKeyValueW(HKEY_CLASSES_ROOT, L"PdfSealExt.CoPDF", L"Foreign");
  // The ProgID key is deleted only after its foreign value is gone and its CLSID subkey was
  // removed by unregistering, since RegDeleteKeyW does not delete a key that still has subkeys.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L"PdfSealExt.CoPDF");
  ASSERT_EQ(RunRegsvr32(false), 0);
  EXPECT_EQ(Value("PdfSealExt.CoPDF"), "CoPDF Object");
}

}  // namespace
}  // namespace seal::test
