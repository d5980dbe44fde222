// Who besides the owner may read a file: mode bits on POSIX, the access list on Windows, set
// here on real files and read back.

#include "platform/access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "platform/files.h"
#include "tests/support/scratch.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: aclapi.h needs its types.
#include <aclapi.h>
#endif

namespace triage::platform {
namespace {

using Readers = std::vector<std::string>;

#ifndef _WIN32

TEST(Access, TheGroupsAndOthersBitsNameWhoElseMayRead) {
  struct Case {
    std::filesystem::perms mode;
    Readers readers;
  };
  using P = std::filesystem::perms;
  const std::vector<Case> cases = {
      {P::owner_read | P::owner_write, {}},
      {P::owner_all, {}},
      {P::owner_read | P::group_read, {"group"}},
      {P::owner_read | P::others_read, {"others"}},
      {P::owner_read | P::owner_write | P::group_read | P::others_read, {"group", "others"}},
      // Any bit counts: a key file that others may write is as much in their hands.
      {P::owner_read | P::group_write, {"group"}},
  };
  test::ScratchDir dir;
  const std::string file = dir.Write("密钥/Deploy.INI", "[DEPLOY]\r\n");
  const std::string gbk_path = Utf8ToGbk(file);
  for (const Case& c : cases) {
    std::filesystem::permissions(file, c.mode);
    EXPECT_EQ(OtherReaders(gbk_path), c.readers) << static_cast<int>(c.mode);
  }
  EXPECT_EQ(OtherReaders(Utf8ToGbk(file + ".missing")), Readers{});
}

#else

// A SID of a well-known account, kept in its own buffer.
struct WellKnown {
  explicit WellKnown(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    CreateWellKnownSid(type, nullptr, bytes, &size);
  }
  PSID sid() { return bytes; }
  BYTE bytes[SECURITY_MAX_SID_SIZE];
};

// An entry of an access list: allow or deny `mask` to `sid`, with the inheritance `flags`.
struct Entry {
  PSID sid;
  DWORD mask;
  DWORD flags = 0;
  ACCESS_MODE mode = GRANT_ACCESS;
};

// The file's access list replaced by exactly `entries` (none inherited from its folder).
void SetAccessList(const std::wstring& path, const std::vector<Entry>& entries) {
  std::vector<EXPLICIT_ACCESS_W> access(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    access[i].grfAccessPermissions = entries[i].mask;
    access[i].grfAccessMode = entries[i].mode;
    access[i].grfInheritance = entries[i].flags;
    access[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    access[i].Trustee.ptstrName = static_cast<LPWSTR>(entries[i].sid);
  }
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(static_cast<ULONG>(access.size()), access.data(), nullptr, &acl),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(acl);
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(Access, TheAccessListNamesWhoElseMayRead) {
  test::ScratchDir dir;
  const std::string file = dir.Write("密钥/Deploy.INI", "[DEPLOY]\r\n");
  const std::string gbk_path = Utf8ToGbk(file);
  const std::wstring path = NativePath(gbk_path).wstring();
  if (UnderWine()) {
    // Wine derives a file's access list from its POSIX mode (SYSTEM, the owner, and Everyone
    // for the others' bits) and turns a list it is given back into mode bits, so only this list
    // can be read there: a new file, mode 0644 by the umask, is Everyone's to read.
    EXPECT_EQ(OtherReaders(gbk_path), Readers{"Everyone"});
    EXPECT_EQ(OtherReaders(gbk_path + ".missing"), Readers{});
    GTEST_SKIP() << "Wine keeps no access list of its own: the lists of this test need Windows";
  }

  // The owner as the file has it: the account that made it.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  WellKnown system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid),
      users(WinBuiltinUsersSid), everyone(WinWorldSid);
  const std::vector<Entry> base = {{owner, FILE_ALL_ACCESS},
                                   {system.sid(), FILE_ALL_ACCESS},
                                   {administrators.sid(), GENERIC_ALL}};
  struct Case {
    const char* what;
    std::vector<Entry> extra;
    Readers readers;
  };
  const std::vector<Case> cases = {
      {"owner, SYSTEM and Administrators only", {}, {}},
      {"Users may read", {{users.sid(), FILE_GENERIC_READ}}, {"BUILTIN\\Users"}},
      {"Everyone may read through the generic right",
       {{everyone.sid(), GENERIC_READ}},
       {"Everyone"}},
      {"Users and Everyone",
       {{users.sid(), FILE_READ_DATA}, {everyone.sid(), GENERIC_ALL}},
       {"BUILTIN\\Users", "Everyone"}},
      {"Users may only see the attributes", {{users.sid(), FILE_READ_ATTRIBUTES}}, {}},
      {"Users only for files made later",
       {{users.sid(), FILE_GENERIC_READ, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE}},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries = base;
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    SetAccessList(path, entries);
    EXPECT_EQ(OtherReaders(gbk_path), c.readers) << c.what;
  }

  // No access list at all: anyone may do anything.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(OtherReaders(gbk_path), Readers{"Everyone"});
  LocalFree(descriptor);

  EXPECT_EQ(OtherReaders(gbk_path + ".missing"), Readers{});
}

#endif

}  // namespace
}  // namespace triage::platform
