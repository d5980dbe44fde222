// The built display against hostile settings and rows, and with recognisable secrets: room
// lists, card numbers and USERNAME values made to inject SQL or to leave the photo folder
// change no statement and open no file outside BMPDIR; no password, key or decoded secret
// appears in a box, an output line, --inspect or a row the program writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "db/sqlite/his_file.h"
#include "login/SysLoginCredentials.h"
#include "tests/support/deploy_keys.h"
#include "tests/support/display_site.h"

namespace triage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The site's deployment keys.
const DeploySettings kKeys = test::TestKeys();

// Every secret of the site, each recognisable anywhere it might leak.
const std::vector<std::string> kSecrets = {kKeys.CredentialKey,       kKeys.LegacyCredentialKey,
                                           kKeys.EmptyPasswordMarker, kKeys.DefaultFirstPass,
                                           "Boot-Secret-3391",        "His-Secret-7720",
                                           "Wrong-Secret-5531"};

// The demonstration site with the secrets above: its keys, the bootstrap account BOOTUSER and
// the HIS account, whose stored password decodes to `stored_his_password`.
class SecretSite : public test::DisplaySite {
 public:
  explicit SecretSite(const std::string& stored_his_password = "His-Secret-7720") {
    Dir().Write("site/Deploy.INI", test::DeployIniText(kKeys));
    Dir().Write("site/FirstLogin.INI",
                "[MAIN]\r\nFirstName=" + EncodeCredential("n1", "BOOTUSER", kKeys) +
                    "\r\nFirstPass=" + EncodeCredential("p1", "Boot-Secret-3391", kKeys) + "\r\n");
    db::sqlite::SetHisAccount(Utf8ToGbk(HisPath()), "BOOTUSER", "Boot-Secret-3391", 1000);
    db::sqlite::SetHisAccount(Utf8ToGbk(HisPath()), "HIS", "His-Secret-7720", 1000);
    Sql("UPDATE XT_DBMS00 SET SJKMM0=NULL, SJKKL0='" +
        EncodeCredential("s4", stored_his_password, kKeys) + "' WHERE upper(SJKYH0)='HIS'");
  }

  // Runs UTF-8 SQL straight on the HIS file; with `rows`, collects the result rows, each as
  // its values joined by '|'.
  void Sql(const std::string& sql, std::vector<std::string>* rows = nullptr) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(HisPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    auto collect = [](void* out, int n, char** values, char**) {
      std::string row;
      for (int i = 0; i < n; ++i)
        row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
      if (out) static_cast<std::vector<std::string>*>(out)->push_back(row);
      return 0;
    };
    const int rc = sqlite3_exec(db, sql.c_str(), collect, rows, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  std::vector<std::string> Select(const std::string& sql) const {
    std::vector<std::string> rows;
    Sql(sql, &rows);
    return rows;
  }
  // Every row of every table but the two the test itself wrote secrets into.
  std::vector<std::string> WrittenRows() const {
    std::vector<std::string> rows;
    for (const std::string& table : Select("SELECT name FROM sqlite_master WHERE type='table' "
                                           "AND name NOT IN ('HIS_ACCOUNT','XT_DBMS00')")) {
      for (const std::string& row : Select("SELECT * FROM \"" + table + "\"")) {
        rows.push_back(table + ": " + row);
      }
    }
    return rows;
  }
  // The tables and their row counts, but the connection log, which every login adds to.
  std::vector<std::string> Tables() const {
    std::vector<std::string> tables;
    for (const std::string& table : Select("SELECT name FROM sqlite_master WHERE type='table' "
                                           "AND name<>'XT_XTLJ00' ORDER BY name")) {
      tables.push_back(table + "=" + Select("SELECT count(*) FROM \"" + table + "\"").at(0));
    }
    return tables;
  }
};

// Everything a run produced: standard output (--inspect with its boxes), standard error (the
// event log), every line of the --log file when there is one and the rows of the HIS file.
void ExpectNoSecretIn(const test::ProcessResult& run, const SecretSite& site,
                      const std::string& log_file = {}) {
  std::vector<std::string> texts = {run.out, run.err};
  if (!log_file.empty()) {
    const std::vector<std::string> log = test::Lines(test::ReadFile(log_file));
    EXPECT_FALSE(log.empty()) << "nothing was logged to " << log_file;
    texts.insert(texts.end(), log.begin(), log.end());
  }
  for (const std::string& row : site.WrittenRows()) texts.push_back(row);
  for (const std::string& text : texts) {
    for (const std::string& secret : kSecrets) {
      EXPECT_THAT(text, Not(HasSubstr(secret))) << text.substr(0, 200);
    }
  }
}

std::vector<std::string> InspectLines(const test::ProcessResult& run) {
  std::vector<std::string> lines;
  for (const std::string& line : test::Lines(run.out)) {
    if (line.rfind("{\"tick\": ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(Secrets, ASuccessfulRunShowsWritesAndPrintsNoSecret) {
  SecretSite site;
  site.TenWindows();
  const std::string log = site.Dir().File("events.log");
  const test::ProcessResult run =
      site.RunDisplay({"--headless", "--ticks", "6", "--inspect", "--log", log});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The log holds what the secrets passed through: both login stages.
  EXPECT_THAT(test::ReadFile(log), HasSubstr("login stage 1 (bootstrap account): connected"));
  EXPECT_THAT(test::ReadFile(log), HasSubstr("login stage 2 (HIS account): connected"));
  const auto lines = InspectLines(run);
  ASSERT_EQ(lines.size(), 7u) << run.err;
  EXPECT_THAT(lines.back(), HasSubstr("\"window\": 10"));
  EXPECT_THAT(run.out, HasSubstr("\"boxes\": []"));
  // Both sessions were logged: the rows the program writes are among those searched.
  EXPECT_GE(site.Select("SELECT count(*) FROM XT_XTLJ00 WHERE BZ0000 LIKE 'BOOTUSER@%'").at(0),
            "1");
  ExpectNoSecretIn(run, site, log);
}

// The status file that monitoring reads (and passes on to whoever runs it) names no person,
// account, data source or secret: searched as the log is, and for every patient's and staff
// member's name and card in the HIS and the accounts and data source of the site.
TEST(Secrets, TheStatusFileNamesNoPersonAccountDataSourceOrSecret) {
  SecretSite site;
  site.TenWindows();
  const std::string file = site.Dir().File("triage-display.prom");
  const test::ProcessResult run =
      site.RunDisplay({"--headless", "--ticks", "6", "--inspect", "--status", file});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string status = test::ReadFile(file);
  ASSERT_THAT(status, HasSubstr(",window=\"10\",rooms=\"201,202\"} 0\n"));
  // The names are on the wall: the search would find them if they leaked.
  const std::vector<std::string> patients = site.Select("SELECT BRXM00 FROM BM_BRXXB0");
  const std::vector<std::string> staff = site.Select("SELECT ZWXM00 FROM BM_YGBM00");
  ASSERT_FALSE(patients.empty());
  ASSERT_FALSE(staff.empty());
  EXPECT_THAT(run.out, HasSubstr(staff.front().substr(0, 3)));
  std::vector<std::string> forbidden = kSecrets;
  for (const auto& list : {patients, staff, site.Select("SELECT XKH000 FROM BM_YGBM00")}) {
    for (const std::string& text : list) {
      if (!text.empty() && text != "NULL") forbidden.push_back(text);
    }
  }
  for (const char* text : {"BOOTUSER", "DFLTUSER", "sqlite:", "HIS.db", "XT_DBMS00"}) {
    forbidden.push_back(text);
  }
  for (const std::string& text : forbidden) {
    EXPECT_THAT(status, Not(HasSubstr(text)));
  }
  // The one account name that is also a word of the file's help texts: never as a value.
  EXPECT_THAT(status, Not(HasSubstr("\"HIS\"")));
}

TEST(Secrets, AFailedLoginShowsNoSecretInItsBoxes) {
  // The stored HIS password decodes to one the server refuses: the box quotes the server.
  SecretSite site("Wrong-Secret-5531");
  site.TenWindows().Set("MAIN", "LoginCount", "3");
  const std::string log = site.Dir().File("events.log");
  const test::ProcessResult run =
      site.RunDisplay({"--headless", "--ticks", "2", "--inspect", "--log", log});
  EXPECT_EQ(run.exit_code, 3) << "the login failed";
  EXPECT_THAT(test::ReadFile(log), HasSubstr("数据库连接失败！"));
  const auto lines = InspectLines(run);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_THAT(lines.back(), HasSubstr("\"windows\": []"));
  EXPECT_THAT(run.out, HasSubstr("数据库连接失败！"));
  ExpectNoSecretIn(run, site, log);
}

TEST(Secrets, TheSiteCheckPrintsNoSecretWhetherTheLoginSucceedsOrFails) {
  for (const char* stored : {"His-Secret-7720", "Wrong-Secret-5531"}) {
    SecretSite site(stored);
    site.TenWindows().Set("LOGIN", "AUTOPASS", "Boot-Secret-3391");
    const test::ProcessResult run = test::RunProcess(
        test::TriageToolPath(), {"check-config", "--config", site.Folder(), "--connect"});
    EXPECT_EQ(run.exit_code, std::string(stored) == "His-Secret-7720" ? 0 : 3) << run.out;
    EXPECT_THAT(run.out, HasSubstr("bootstrap account BOOTUSER reached"));
    ExpectNoSecretIn(run, site);
  }
}

TEST(Injection, RoomListsAndUsernameChangeNoStatement) {
  SecretSite site;
  site.TenWindows();
  const auto tables = site.Tables();
  const char* lists[] = {"101) or (1=1", "101,102'; DROP TABLE BM_CKBM00; --", "101 union select 1",
                         "0x65,101"};
  for (int k = 0; k < 4; ++k) site.Set("FZ", "ZSBH" + std::to_string(k + 2), lists[k]);
  const test::ProcessResult run = site.RunDisplay({"--headless", "--ticks", "3", "--inspect"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(site.Tables(), tables) << "a statement changed the HIS";
  // A list holding anything but numbers is refused by the first statement, with the text quoted
  // as what it is: no number.
  EXPECT_THAT(run.out,
              HasSubstr("找不到该诊室，请重新设置！'101) or (1=1' is not a valid integer value"));
  EXPECT_THAT(run.out, HasSubstr("'101 union select 1' is not a valid integer value"));
  // $65 is a number: window 5 shows room 101's caption, as the list 101,101 would.
  EXPECT_THAT(InspectLines(run).back(), HasSubstr("\"window\": 5, \"title\": \"内科一诊室(5)\""));

  const std::string logged = site.Select("SELECT count(*) FROM XT_XTLJ00").at(0);
  for (const char* username : {"HIS' or '1'='1", "HIS.XT_XTLJ00 where 1=1 --", "HIS;DROP"}) {
    site.Set("MAIN", "USERNAME", username);
    const std::string log = site.Dir().File("refused.log");
    const test::ProcessResult refused =
        site.RunDisplay({"--headless", "--ticks", "1", "--inspect", "--log", log});
    EXPECT_THAT(InspectLines(refused).back(), HasSubstr("\"windows\": []")) << username;
    EXPECT_EQ(site.Tables(), tables) << username;
    EXPECT_EQ(site.Select("SELECT count(*) FROM XT_XTLJ00").at(0), logged)
        << username << ": no session is logged under a schema that is no name";
    EXPECT_EQ(site.Select("SELECT count(*) FROM XT_XTLJ00 WHERE BZ0000 LIKE '%1=1%' OR "
                          "PROGRAM LIKE '%DROP%'")
                  .at(0),
              "0");
    ExpectNoSecretIn(refused, site, log);
  }
}

TEST(Injection, CardNumbersOpenNoFileOutsideThePhotoFolder) {
  SecretSite site;
  site.Set("FZ", "ZSBH1", "101,102,103").Set("FZ", "XSPH1", "1");
  // Pictures outside BMPDIR that the card numbers point at.
  const std::string photo = test::ReadFile(test::TestDataDir() / "ui" / "photo.bmp");
  ASSERT_FALSE(photo.empty());
  site.Dir().Write("outside.bmp", photo);
  site.Dir().Write("site/outside.bmp", photo);
  site.Dir().Write("abs.bmp", photo);
  site.Sql(
      "UPDATE BM_YGBM00 SET XKH000='../outside' WHERE YGBH00=1001;"
      "UPDATE BM_YGBM00 SET XKH000='..\\..\\outside' WHERE YGBH00=1002;"
      "UPDATE BM_YGBM00 SET XKH000='" +
      site.Dir().File("abs") + "' WHERE YGBH00=1003;");
  const test::ProcessResult run = site.RunDisplay({"--headless", "--ticks", "12", "--inspect"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string folder = site.Folder() + "/BMP/";
  const std::regex picture("\"picture\": \"([^\"]*)\"");
  std::set<std::string> doctors;
  for (const std::string& line : InspectLines(run)) {
    for (std::sregex_iterator m(line.begin(), line.end(), picture), none; m != none; ++m) {
      const std::string shown = std::regex_replace((*m)[1].str(), std::regex("\\\\\\\\"), "/");
      if (shown.empty()) continue;
      EXPECT_EQ(shown.rfind(folder, 0), 0u) << shown << ": a photo outside the folder";
      EXPECT_EQ(shown.find(".."), std::string::npos) << shown;
    }
    const std::regex recent("\"RecentDoctors\": \\[\"(\\d+)\"");
    std::smatch r;
    if (std::regex_search(line, r, recent)) doctors.insert(r[1]);
  }
  EXPECT_GE(doctors.size(), 2u) << "the doctors took turns";
  EXPECT_THAT(run.out, HasSubstr("\"boxes\": []"));
}

}  // namespace
}  // namespace triage
