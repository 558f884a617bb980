#pragma once
// Who the process runs as, files only that user may open, and whose a file is.
#include <windows.h>

#include <string>
#include <vector>

namespace seal::win {

// The token's user and its default owner for new objects (the Administrators group for an
// elevated administrator). Throws WinError when the token cannot be read.
class CurrentUser {
 public:
  CurrentUser();
  PSID Sid() const { return const_cast<BYTE*>(m_user.data()); }
  // Whether owner is this user or the owner this user's new files get.
  bool Owns(PSID owner) const;

 private:
  std::vector<BYTE> m_user, m_defaultOwner;
};

// Security attributes for a new file or folder: full access for the user, nothing for anyone
// else, and no entries inherited from the parent folder.
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(const CurrentUser& user);
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

 private:
  std::vector<BYTE> m_acl;
  SECURITY_DESCRIPTOR m_descriptor{};
  SECURITY_ATTRIBUTES m_attributes{};
};

// Whether the file or folder belongs to user; false when its owner cannot be read. A link is
// judged by itself, not by its target.
bool IsOwnedBy(const std::wstring& path, const CurrentUser& user);

}  // namespace seal::win
