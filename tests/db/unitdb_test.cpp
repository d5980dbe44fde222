// UnitDB: the data module's connections, queries and driver parameters.

#include "db/UnitDB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/his_fixture.h"

namespace triage::db {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// The profile is checked on a module that nothing has configured yet, so the expected values are
// what its constructor sets.
TEST(UnitDBTest, TheModuleHoldsBothProfilesClosedAndItsQueriesBoundByName) {
  // Held by a pointer so that the module can be destroyed in mid-test; the reference below must
  // not be used after that.
  auto module_owner = std::make_unique<TfrmDB>();
  TfrmDB& module = *module_owner;
  // Find gives the address of the module's own member and not a copy, so a name must not outlive
  // its module.
  EXPECT_EQ(Connection::Find("His_DB"), &module.DBHis);
  EXPECT_EQ(Connection::Find("Login"), &module.Database1);
  EXPECT_EQ(module.Query.DatabaseName(), "His_DB");
  EXPECT_EQ(module.qryCmd.DatabaseName(), "His_DB");
  EXPECT_EQ(module.Qry.DatabaseName(), "Login");
  // Compared as a vector, so the order of the entries and the spelling of the names count as well
  // as the values.
  const Params expected = {
      {"SERVER NAME", ""},
      {"USER NAME", ""},
      {"PASSWORD", ""},
      {"NET PROTOCOL", "TCP/IP"},
      {"OPEN MODE", "READ/WRITE"},
      {"SCHEMA CACHE SIZE", "8"},
      {"LANGDRIVER", ""},
      {"SQLQRYMODE", "SERVER"},
      {"SQLPASSTHRU MODE", "SHARED NOAUTOCOMMIT"},
      {"SCHEMA CACHE TIME", "-1"},
      {"MAX ROWS", "-1"},
      {"BATCH COUNT", "200"},
      {"ENABLE SCHEMA CACHE", "FALSE"},
      {"SCHEMA CACHE DIR", ""},
      {"ENABLE BCD", "FALSE"},
      {"ENABLE INTEGERS", "FALSE"},
      {"LIST SYNONYMS", "NONE"},
      {"ROWSET SIZE", "20"},
      {"BLOBS TO CACHE", "64"},
      {"BLOB SIZE", "32"},
      {"OBJECT MODE", "TRUE"},
  };
  for (Connection* c : {&module.DBHis, &module.Database1}) {
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(c->LoginPrompt());
    EXPECT_EQ(c->Params(), expected);
  }
  EXPECT_TRUE(module.DBHis.KeepConnection());
  EXPECT_FALSE(module.Database1.KeepConnection());

  module_owner.reset();  // the names go with the module
  EXPECT_EQ(Connection::Find("His_DB"), nullptr);
  // A second module can take the same names, because the first gave them up when it was destroyed.
  TfrmDB again;
  EXPECT_EQ(Connection::Find("His_DB"), &again.DBHis);
}

TEST(UnitDBTest, TheProfileConnectsOnceTheLoginSetsServerAndAccount) {
  test::HisFixture his;
  his.Account("HIS", "pw").Rows("XT_XTCS00", "NAME00 | VALUE0\nFZ_JZMC00 | 请");
  TfrmDB module;
  module.DBHis.SetParam("SERVER NAME", his.ServerName(test::HisEngine::kEmbedded));
  module.DBHis.SetParam("USER NAME", "HIS");
  module.DBHis.SetParam("PassWord", "pw");  // replaces the profile's PASSWORD entry
  // Parameter names are matched without regard to case: PassWord lands in the PASSWORD entry and
  // the count stays at 21. A case-sensitive match would make it 22 and leave the password empty.
  EXPECT_EQ(module.DBHis.Params().size(), 21u);
  module.DBHis.SetConnected(true);
  module.Query.AddLine("select VALUE0 from XT_XTCS00 where NAME00 = :name");
  module.Query.SetParam("name", "FZ_JZMC00");
  module.Query.Open();
  EXPECT_FALSE(module.Query.Eof());
  module.Query.Close();
  // Checked after the query is closed, as KeepConnection is what holds the link open from then on.
  EXPECT_TRUE(module.DBHis.Connected());  // keeps its connection
}

}  // namespace
}  // namespace triage::db
