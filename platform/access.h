#pragma once
// Who besides a file's owner may read it: the POSIX mode bits, or on Windows the file's access
// list.

#include <string>
#include <string_view>
#include <vector>

namespace triage::platform {

// The accounts other than the owner that may read the file at the GBK path, in UTF-8 words,
// none when only the owner may. On POSIX "group" and "others" for the group's and the others'
// permission bits (any of them, as a key file is the owner's alone). On Windows the accounts
// that an allowing entry of the file's access list lets read its data, named as DOMAIN\name
// (or the SID where no name is known); the owner, SYSTEM and the Administrators are not
// counted, and a file without an access list is readable by "Everyone". No file there, or an
// access list that cannot be read, gives none: the reading of the file says what is wrong.
std::vector<std::string> OtherReaders(std::string_view gbk_path);

// Lets only the owner read and write the file at the GBK path, so that OtherReaders names no
// one: mode 0600 on POSIX; on Windows an access list of its own, not inherited, allowing the
// owner (the account running this), SYSTEM and the Administrators. Raises triage::Error naming
// the file when that cannot be set.
void MakeOwnerOnly(std::string_view gbk_path);

}  // namespace triage::platform
