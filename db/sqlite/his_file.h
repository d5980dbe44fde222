#pragma once
// Embedded HIS files: creating one with the schema, and its accounts.

#include <string_view>

namespace triage::db::sqlite {

// The schema of an embedded HIS (schema.sql), UTF-8 SQL.
std::string_view HisSchemaSql();

// The application id that schema.sql writes into the file's header, telling a HIS file apart
// from any other SQLite file.
inline constexpr int kHisApplicationId = 0x54524948;

// PBKDF2 rounds of a new account.
inline constexpr int kAccountIterations = 100000;

// Creates an embedded HIS file with the schema and no account at `gbk_path`. The file is built
// beside it under another name and linked into place complete, so no half-written HIS file ever
// appears under the name. Raises Error when a file is there already or the folder is not
// writable.
void CreateHisFile(std::string_view gbk_path);

// Adds the account `gbk_user` (kept upper-case; user names compare without regard to ASCII
// case) to the HIS file at `gbk_path`, or gives it a new password: a fresh 16-byte random salt
// and the PBKDF2-HMAC-SHA256 hash of the UTF-8 password; the password itself is not stored.
// Raises Error when the file is missing or no HIS file, or for an empty user name.
void SetHisAccount(std::string_view gbk_path, std::string_view gbk_user,
                   std::string_view gbk_password, int iterations = kAccountIterations);

}  // namespace triage::db::sqlite
