/*
 * Fills the seal-server double's folder for the server tests: a solid-colour seal picture, two
 * test PKCS#12 files, and a server.json that lists two users, four seals sharing that picture, and
 * one form. FillServer writes only on its first call in a process. A function-local flag guards
 * it, so calling it from every test's setup costs nothing after the first time.
 */
#include "server_folder.h"

#include "bmp_fixture.h"
#include "outside_setup.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"

namespace seal::test {

std::string ServerFile(const std::string& name) { return WinPath(SEAL_SERVER_DIR) + "\\" + name; }

const std::string& UnitPicture() {
  // Built once on first use and returned by reference, so the file written to unit.bmp and every
  // later comparison use the same bytes.
  static const std::string picture = SolidBmp(60, 40, 96, {200, 0, 0});
  return picture;
}

void FillServer() {
  static bool filled = false;
  if (filled) return;
  WriteFile(ServerFile("unit.bmp"), UnitPicture());
  WriteTestPkcs12(ServerFile("one.pfx"), "pfx-one", 0);
  WriteTestPkcs12(ServerFile("two.pfx"), "pfx-two", 1);
  // Renders one entry of the seals array by plain concatenation without escaping, which works only
  // because none of the arguments here holds a quote or backslash.
  const auto seal = [](const char* code, const std::wstring& name, int type, const char* user,
                       const char* pfx, const char* password) {
    return std::string("{\"code\": \"") + code + "\", \"name\": \"" + win::Utf8(name) +
           "\", \"type\": " + std::to_string(type) + ", \"user\": \"" + user + "\", \"pfx\": \"" +
           pfx + "\", \"password\": \"" + password + "\", \"picture\": \"unit.bmp\"}";
  };
  // Each seal's pfx password matches the one given to WriteTestPkcs12 above for that file. Alice
  // gets three seals, two of them of type 1 and one of type 7, and bob gets one of type 1; the
  // seal-list and certificate tests rely on that split.
  WriteFile(ServerFile("server.json"),
            "{\"users\": {\"alice\": \"s3cret;&= +\", \"bob\": \"bob-pw\"},\n \"seals\": [" +
                seal("S1", L"单位公章", 1, "alice", "one.pfx", "pfx-one") + ",\n" +
                seal("S2", L"合同专用章", 1, "alice", "two.pfx", "pfx-two") + ",\n" +
                seal("T7", L"批注", 7, "alice", "one.pfx", "pfx-one") + ",\n" +
                seal("B1", L"Bob Seal", 1, "bob", "two.pfx", "pfx-two") +
                "],\n \"form\": {\"formId\": \"F-2024-001\", \"clientTel\": \"13800000000\", "
                "\"clientName\": \"" +
                win::Utf8(L"李四") +
                "\", \"business\": \"B\", \"product\": \"P\", \"name\": \"N\", "
                "\"createTime\": \"2024-01-02\", \"idNumber\": \"110\"}}\n");
  // Set last, so the guard skips the work only once every file has been written.
  filled = true;
}

}  // namespace seal::test
