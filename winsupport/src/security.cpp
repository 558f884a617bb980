/*
 * Reads the current token's user and default owner once into private SID copies, builds from the
 * user a single-entry access list for new files and folders, and checks a path's owner against
 * those two SIDs. A CurrentUser must exist before either OwnerOnlySecurity or IsOwnedBy can be
 * used. The descriptor inside OwnerOnlySecurity points at its own list and at the CurrentUser's
 * SID, so that CurrentUser must outlive it and the object cannot be copied.
 */
#include "winsupport/security.h"

#include <aclapi.h>

#include "winsupport/win.h"

namespace seal::win {

namespace {

std::vector<BYTE> TokenData(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  // This first call only reports the size needed; its expected failure is ignored, and the second
  // call is the one checked.
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> data(size);
  ThrowIfFalse(GetTokenInformation(token, kind, data.data(), size, &size), "GetTokenInformation");
  return data;
}

std::vector<BYTE> CopySid(PSID sid) {
  // The copy keeps the SID alive after the token buffer it came from is freed.
  std::vector<BYTE> copy(GetLengthSid(sid));
  ThrowIfFalse(::CopySid(DWORD(copy.size()), copy.data(), sid), "CopySid");
  return copy;
}

}  // namespace

CurrentUser::CurrentUser() {
  UniqueHandleObject token;
  // A thread that impersonates acts for that user; otherwise the process's user.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Put()))
    ThrowIfFalse(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()),
                 "OpenProcessToken");
  const auto user = TokenData(token.Get(), TokenUser);
  m_user = CopySid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  const auto owner = TokenData(token.Get(), TokenOwner);
  m_defaultOwner = CopySid(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
}

bool CurrentUser::Owns(PSID owner) const {
  // A null or malformed owner is never counted as owned.
  return owner && IsValidSid(owner) &&
         (EqualSid(owner, const_cast<BYTE*>(m_user.data())) ||
          EqualSid(owner, const_cast<BYTE*>(m_defaultOwner.data())));
}

OwnerOnlySecurity::OwnerOnlySecurity(const CurrentUser& user) {
  const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user.Sid());
  m_acl.resize(size);
  auto* acl = reinterpret_cast<ACL*>(m_acl.data());
  ThrowIfFalse(InitializeAcl(acl, size, ACL_REVISION), "InitializeAcl");
  ThrowIfFalse(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user.Sid()),
               "AddAccessAllowedAce");
  ThrowIfFalse(InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION),
               "InitializeSecurityDescriptor");
  ThrowIfFalse(SetSecurityDescriptorOwner(&m_descriptor, user.Sid(), FALSE),
               "SetSecurityDescriptorOwner");
  ThrowIfFalse(SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE),
               "SetSecurityDescriptorDacl");
  // SE_DACL_PROTECTED keeps inheritable entries of the parent folder out of the new object's list.
  ThrowIfFalse(SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED),
               "SetSecurityDescriptorControl");
  m_attributes.nLength = sizeof m_attributes;
  m_attributes.lpSecurityDescriptor = &m_descriptor;
  m_attributes.bInheritHandle = FALSE;
}

bool IsOwnedBy(const std::wstring& path, const CurrentUser& user) {
  // Opened as itself: a link planted under the name is judged, never what it points to.
  UniqueFile file(CreateFileW(
      path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool owned = user.Owns(owner);
  // The owner pointer points into descriptor, so it is freed only after Owns has used it.
  LocalFree(descriptor);
  return owned;
}

}  // namespace seal::win
