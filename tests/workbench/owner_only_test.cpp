// Files made with the owner-only attributes (the decrypted configuration) can be opened by
// their user alone: one entry in a protected list, granting the current user.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "test_util.h"
#include "winsupport/security.h"
#include "winsupport/win.h"

namespace seal::win {
namespace {

// The SIDs a list grants anything to.
std::vector<PSID> Granted(PACL dacl) {
  std::vector<PSID> sids;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE)
      sids.push_back(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
  }
  return sids;
}

TEST(OwnerOnlySecurity, GrantsTheCurrentUserAloneWithoutInheritance) {
  const CurrentUser user;
  OwnerOnlySecurity security(user);
  auto* made = static_cast<PSECURITY_DESCRIPTOR>(security.Attributes()->lpSecurityDescriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(made, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(made, &present, &list, &defaulted));
  ASSERT_TRUE(present);
  const std::vector<PSID> granted = Granted(list);
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_TRUE(EqualSid(granted[0], user.Sid()));
  EXPECT_EQ(list->AceCount, 1);

  // The file the system made from it. Wine keeps no list of its own but derives one from the
  // Unix permissions, adding the local system account; Windows keeps the single entry.
  test::TempDir dir;
  const std::wstring path = Wide(dir.File("secret.ini"));
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  file.Reset();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor),
            DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(user.Owns(owner));
  EXPECT_TRUE(IsOwnedBy(path, user));
  ASSERT_NE(dacl, nullptr);
  bool userGranted = false;
  for (PSID sid : Granted(dacl)) {
    userGranted = userGranted || EqualSid(sid, user.Sid());
    EXPECT_TRUE(EqualSid(sid, user.Sid()) || IsWellKnownSid(sid, WinLocalSystemSid));
  }
  EXPECT_TRUE(userGranted);
  LocalFree(descriptor);
  DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace seal::win
