// The test process's surroundings on POSIX and Windows.

#include "tests/support/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace triage::test {

void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

std::filesystem::path ProgramPath(const std::filesystem::path& folder, std::string_view name) {
#ifdef _WIN32
  return folder / (std::string(name) + ".exe");
#else
  return folder / std::string(name);
#endif
}

bool WritesIgnoreReadOnlyFiles() {
#ifdef _WIN32
  // Wine runs every program as an administrator, and where that is the Unix superuser the
  // read-only attribute (a file mode there) binds it no more than root.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
#else
  return geteuid() == 0;
#endif
}

bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace triage::test
