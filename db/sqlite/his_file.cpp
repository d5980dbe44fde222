// Embedded HIS files: creating one with the schema, and its accounts.

#include "db/sqlite/his_file.h"

#include <filesystem>
#include <random>
#include <string>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/sqlite/his_functions.h"
#include "db/sqlite/sqlite_handle.h"
#include "platform/files.h"
#include "platform/system_crypto.h"

namespace triage::db::sqlite {
namespace {

// Creates embedded HIS databases and writes logon accounts into them. A new database is built
// under a temporary name, filled with the schema in one transaction, closed, and then linked to
// its real name. An account is written once the file is found and passes the HIS check. Failures
// found here are raised with the path first and the UTF-8 reason turned into GBK to match it.
[[noreturn]] void Fail(std::string_view gbk_path, const std::string& utf8_reason) {
  throw Error(std::string(gbk_path) + ": " + Utf8ToGbk(utf8_reason));
}

}  // namespace

void CreateHisFile(std::string_view gbk_path) {
  const std::filesystem::path target = platform::NativePath(gbk_path);
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) Fail(gbk_path, "a file is there already");
  std::random_device rd;
  std::filesystem::path building = target;
  // The name stays in the target's folder because a hard link cannot cross file systems; the
  // random suffix keeps two builds running together apart.
  building += ".new-" + std::to_string(rd());
  {
    // This block closes the connection before the link is made.
    Connection db{std::string(gbk_path)};
    if (db.Open(platform::Utf8FromPath(building),
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE) != SQLITE_OK) {
      std::filesystem::remove(building, ec);
      db.Fail();
    }
    try {
      db.Exec(("BEGIN;" + std::string(HisSchemaSql()) + ";COMMIT;").c_str());
    } catch (...) {
      // Closed first because Windows does not delete a file that SQLite still holds open.
      db.Close();
      std::filesystem::remove(building, ec);
      throw;
    }
  }
  // A hard link never replaces a file that appeared meanwhile.
  std::filesystem::create_hard_link(building, target, ec);
  // A separate code, so that removing the temporary name does not overwrite the link's result in
  // ec.
  std::error_code ignored;
  std::filesystem::remove(building, ignored);
  if (ec) Fail(gbk_path, ec.message());
}

void SetHisAccount(std::string_view gbk_path, std::string_view gbk_user,
                   std::string_view gbk_password, int iterations) {
  // Converted to UTF-8 before the upper-casing: the second byte of a GBK character can equal an
  // ASCII letter and would be changed.
  const std::string user = UpperAscii(Trim(GbkToUtf8(gbk_user)));
  if (user.empty()) Fail(gbk_path, "an account needs a user name");
  if (!platform::FileExists(gbk_path)) Fail(gbk_path, "no such HIS file");
  Connection db(std::string(gbk_path), platform::NativePathUtf8(gbk_path), SQLITE_OPEN_READWRITE,
                3000);
  const HisFileCheck check = CheckHisFile(db.Get());
  if (check.rc != SQLITE_OK) db.Fail();
  if (!check.his) Fail(gbk_path, "not an embedded HIS file");

  unsigned char salt[16];
  if (!platform::RandomBytes(salt, sizeof salt)) Fail(gbk_path, "no random salt available");
  // The round count is stored beside the hash, so accounts made with different counts can still be
  // checked.
  const std::string hash = PasswordHash(
      GbkToUtf8(gbk_password), std::string(reinterpret_cast<char*>(salt), sizeof salt), iterations);
  if (hash.empty()) Fail(gbk_path, "the password could not be hashed");
  using Blob = Connection::Statement::Blob;
  Connection::Statement insert(
      db,
      "INSERT OR REPLACE INTO HIS_ACCOUNT (USER_NAME, SALT, ITERATIONS, HASH) "
      "VALUES (?, ?, ?, ?)");
  insert.Bind(user, Blob{salt, sizeof salt}, iterations,
              Blob{hash.data(), static_cast<int>(hash.size())});
  insert.Run();
}

}  // namespace triage::db::sqlite
