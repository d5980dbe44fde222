// Embedded HIS files: creating one with the schema, and its accounts.

#include "db/sqlite/his_file.h"

#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/sqlite/his_functions.h"
#include "platform/files.h"
#include "platform/system_crypto.h"

namespace triage::db::sqlite {
namespace {

// A connection closed on every way out.
struct Handle {
  sqlite3* db = nullptr;
  ~Handle() { sqlite3_close_v2(db); }
};

[[noreturn]] void Fail(std::string_view gbk_path, const std::string& utf8_reason) {
  throw Error(std::string(gbk_path) + ": " + Utf8ToGbk(utf8_reason));
}

void Exec(sqlite3* db, std::string_view gbk_path, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    Fail(gbk_path, reason);
  }
}

}  // namespace

void CreateHisFile(std::string_view gbk_path) {
  const std::filesystem::path target = platform::NativePath(gbk_path);
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) Fail(gbk_path, "a file is there already");
  std::random_device rd;
  std::filesystem::path building = target;
  building += ".new-" + std::to_string(rd());
  {
    Handle h;
    if (sqlite3_open_v2(platform::Utf8FromPath(building).c_str(), &h.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
                        nullptr) != SQLITE_OK) {
      const std::string reason = h.db ? sqlite3_errmsg(h.db) : "out of memory";
      std::filesystem::remove(building, ec);
      Fail(gbk_path, reason);
    }
    try {
      Exec(h.db, gbk_path, "BEGIN;" + std::string(HisSchemaSql()) + ";COMMIT;");
    } catch (...) {
      sqlite3_close_v2(h.db);
      h.db = nullptr;
      std::filesystem::remove(building, ec);
      throw;
    }
  }
  // A hard link never replaces a file that appeared meanwhile.
  std::filesystem::create_hard_link(building, target, ec);
  std::error_code ignored;
  std::filesystem::remove(building, ignored);
  if (ec) Fail(gbk_path, ec.message());
}

void SetHisAccount(std::string_view gbk_path, std::string_view gbk_user,
                   std::string_view gbk_password, int iterations) {
  const std::string user = UpperAscii(Trim(GbkToUtf8(gbk_user)));
  if (user.empty()) Fail(gbk_path, "an account needs a user name");
  if (!platform::FileExists(gbk_path)) Fail(gbk_path, "no such HIS file");
  Handle h;
  if (sqlite3_open_v2(platform::NativePathUtf8(gbk_path).c_str(), &h.db, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK) {
    Fail(gbk_path, h.db ? sqlite3_errmsg(h.db) : "out of memory");
  }
  sqlite3_busy_timeout(h.db, 3000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(h.db, "PRAGMA application_id", -1, &stmt, nullptr) != SQLITE_OK) {
    Fail(gbk_path, sqlite3_errmsg(h.db));
  }
  const bool his =
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == kHisApplicationId;
  sqlite3_finalize(stmt);
  if (!his) Fail(gbk_path, "not an embedded HIS file");

  unsigned char salt[16];
  if (!platform::RandomBytes(salt, sizeof salt)) Fail(gbk_path, "no random salt available");
  const std::string hash = PasswordHash(
      GbkToUtf8(gbk_password), std::string(reinterpret_cast<char*>(salt), sizeof salt), iterations);
  if (hash.empty()) Fail(gbk_path, "the password could not be hashed");
  if (sqlite3_prepare_v2(h.db,
                         "INSERT OR REPLACE INTO HIS_ACCOUNT (USER_NAME, SALT, ITERATIONS, HASH) "
                         "VALUES (?, ?, ?, ?)",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    Fail(gbk_path, sqlite3_errmsg(h.db));
  }
  sqlite3_bind_text(stmt, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(stmt, 2, salt, sizeof salt, SQLITE_TRANSIENT);
  sqlite3_bind_int(stmt, 3, iterations);
  sqlite3_bind_blob(stmt, 4, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) Fail(gbk_path, sqlite3_errmsg(h.db));
}

}  // namespace triage::db::sqlite
