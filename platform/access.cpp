// Who besides a file's owner may read it, from the mode bits or the Windows access list.

#include "platform/access.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>
#endif

namespace triage::platform {

#ifdef _WIN32

namespace {

// Converts in two passes: the first call only measures, the second fills. The length -1 makes both
// count the terminating null, so "abc" measures 4 and is cut to 3 at the end. A size of 1 is an
// empty text and 0 a failed conversion; both give an empty string.
std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(size) - 1);
  return text;
}

// DOMAIN\name of an account, the bare name where it has no domain, else its SID text.
std::string AccountName(PSID sid) {
  // The sizes count characters, not bytes. A name too long for these buffers makes the lookup
  // fail, and the SID text is used instead.
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return domain[0] ? Utf8(domain) + "\\" + Utf8(name) : Utf8(name);
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string shown = Utf8(text);
  // The system allocated this text, so it is released here, after the copy into `shown`.
  LocalFree(text);
  return shown;
}

// Whether an access mask lets read a file's data, through the specific or a generic right.
bool ReadsData(ACCESS_MASK mask) {
  return (mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED)) != 0;
}

}  // namespace

// Walks the access list entry by entry and keeps the accounts whose allowing entry covers reading.
// Deny entries are passed over, not subtracted from the result.
std::vector<std::string> OtherReaders(std::string_view gbk_path) {
  std::vector<std::string> readers;
  // `owner` and `dacl` will point into `descriptor`, so neither may be used once it is freed.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring path = NativePath(gbk_path).wstring();
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return readers;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return readers;
  }
  if (dacl == nullptr) {
    readers.push_back("Everyone");  // no access list: no restriction at all
  } else {
    // An empty list differs from a missing one: it has no entries, grants nothing and leaves
    // `readers` empty.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      // Entries only handed down to files made later do not apply to this one.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      // This layout holds only for the entry type checked above, so the cast must stay after that
      // check.
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      if (!ReadsData(allowed->Mask)) continue;
      // The SID has a variable length and starts in place at SidStart, running on past the
      // declared structure.
      auto sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
      // Accounts are compared by SID, since their names can differ with the system's language. The
      // last SID stands for whoever owns the file at present.
      if ((owner != nullptr && EqualSid(sid, owner)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
          IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
          IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
        continue;
      }
      // An account may have several entries, for example one inherited and one of its own; it is
      // named once.
      std::string name = AccountName(sid);
      bool known = false;
      for (const std::string& reader : readers) known = known || reader == name;
      if (!known) readers.push_back(std::move(name));
    }
  }
  LocalFree(descriptor);
  return readers;
}

void MakeOwnerOnly(std::string_view gbk_path) {
  const std::wstring path = NativePath(gbk_path).wstring();
  // Always throws, so the code after a failed check can rely on success. The path is already GBK
  // and is joined unconverted; only the UTF-8 words around it are converted.
  auto fail = [&](DWORD code) {
    throw Error(
        std::string("cannot make ") + std::string(gbk_path) +
        Utf8ToGbk(" the owner's only: " + std::system_category().message(static_cast<int>(code))));
  };
  // The account running this, by its SID: the owner of the files it writes.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) fail(GetLastError());
  // Receives the TOKEN_USER and, behind it, the SID it points to. A SID takes at most 8 + 15 * 4 =
  // 68 bytes, so both fit.
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  const bool known = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  // Read before CloseHandle, which may overwrite the last error.
  const DWORD token_error = GetLastError();
  CloseHandle(token);
  if (!known) fail(token_error);
  wchar_t* user = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user)) {
    fail(GetLastError());
  }
  // P: protected, nothing inherited from the folder; FA: full access.
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(user) + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  // `sddl` holds its own copy, so the text can go before any later step throws.
  LocalFree(user);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    fail(GetLastError());
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // Only the list is passed, not the descriptor's control bits, so the "P" of the text must be
  // repeated as the PROTECTED flag. The error comes as the return value, which lets the descriptor
  // be freed before it is raised; `dacl` points into it until then.
  const DWORD set =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  if (set != ERROR_SUCCESS) fail(set);
}

#else

std::vector<std::string> OtherReaders(std::string_view gbk_path) {
  namespace fs = std::filesystem;
  std::vector<std::string> readers;
  std::error_code error;
  const fs::file_status status = fs::status(NativePath(gbk_path), error);
  if (error || !fs::exists(status)) return readers;
  const fs::perms perms = status.permissions();
  // Any bit of a class counts, not just reading: 0640 gives "group", 0644 gives both, 0710 gives
  // "group" for its execute bit, and 0600 gives none.
  if ((perms & fs::perms::group_all) != fs::perms::none) readers.push_back("group");
  if ((perms & fs::perms::others_all) != fs::perms::none) readers.push_back("others");
  return readers;
}

void MakeOwnerOnly(std::string_view gbk_path) {
  std::error_code error;
  // Without further options this replaces the whole mode instead of adding to it: 0755 becomes
  // 0600.
  std::filesystem::permissions(
      NativePath(gbk_path),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
  if (error) {
    throw Error(std::string("cannot make ") + std::string(gbk_path) +
                Utf8ToGbk(" the owner's only: " + error.message()));
  }
}

#endif

}  // namespace triage::platform
