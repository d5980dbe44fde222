// The Debian package as an installer meets it: built with CPack from this build tree, its
// dependencies computed from the programs, unpacked with dpkg -x into a scratch folder, the
// programs run from there on the example site it carries.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "base/ini.h"
#include "display/FzSettings.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

namespace fs = std::filesystem;

// Every file the package holds, relative to the root it unpacks into.
const std::set<std::string> kPackageFiles = {
    "etc/xdg/autostart/triage-display.desktop",
    "usr/bin/triage-display",
    "usr/bin/triage-tool",
    "usr/lib/systemd/user/triage-display.service",
    "usr/lib/triage-display/triage_his.so",
    "usr/share/doc/triage-display/README.md",
    "usr/share/doc/triage-display/changelog.gz",
    "usr/share/doc/triage-display/copyright",
    "usr/share/doc/triage-display/site-guide.md",
    "usr/share/triage-display/site/Deploy.INI",
    "usr/share/triage-display/site/FirstLogin.INI",
    "usr/share/triage-display/site/Login.INI",
};

// Builds the package once for every test of this file and unpacks it.
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new test::ScratchDir();
    const test::ProcessResult built = test::RunProcess(
        TRIAGE_CPACK, {"--config", (test::BinaryDir() / "CPackConfig.cmake").string(), "-B",
                       scratch_->File("out")});
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    for (const auto& entry : fs::directory_iterator(scratch_->File("out"))) {
      if (entry.path().extension() == ".deb") {
        ASSERT_TRUE(deb_->empty()) << "more than one package: " << entry.path();
        *deb_ = entry.path().string();
      }
    }
    ASSERT_FALSE(deb_->empty()) << built.out;
    const test::ProcessResult unpacked =
        test::RunProcess("/usr/bin/dpkg", {"-x", *deb_, scratch_->File("root")});
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    if (deb_->empty()) GTEST_SKIP() << "the package was not built (see the first failure)";
  }

  static fs::path Root() { return scratch_->File("root"); }
  static fs::path Site() { return Root() / "usr/share/triage-display/site"; }
  static std::string Field(const std::string& name) {
    const test::ProcessResult field = test::RunProcess("/usr/bin/dpkg-deb", {"-f", *deb_, name});
    EXPECT_EQ(field.exit_code, 0) << field.err;
    return field.out;
  }

  static test::ScratchDir* scratch_;
  static std::string* const deb_;
};

test::ScratchDir* PackageTest::scratch_ = nullptr;
std::string* const PackageTest::deb_ = new std::string();

TEST_F(PackageTest, HoldsTheProgramsTheExtensionTheSiteAndTheStartFiles) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Root())) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), Root()).string());
  }
  EXPECT_EQ(files, kPackageFiles);
  EXPECT_TRUE(fs::is_directory(Site() / "BMP"));
  for (const char* program : {"usr/bin/triage-display", "usr/bin/triage-tool"}) {
    EXPECT_NE(fs::status(Root() / program).permissions() & fs::perms::others_exec, fs::perms::none)
        << program;
  }
  EXPECT_EQ(Field("Package"), "triage-display\n");
  // dpkg-shlibdeps found the libraries the programs link, and nothing needs OpenSSL: the
  // account hash comes from libgcrypt.
  const std::string depends = Field("Depends");
  for (const char* library :
       {"libqt6widgets6", "libsqlite3-0", "libodbc2", "libgcrypt20", "libc6",
        // The faces the display draws Chinese text with on a PC without 黑体 and 宋体.
        "fonts-noto-cjk"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  }
  EXPECT_EQ(depends.find("libssl"), std::string::npos) << depends;
  // The engine that says the calls is a program, which no library check finds.
  EXPECT_NE(depends.find("espeak-ng"), std::string::npos) << depends;
}

// Debian's package checker finds no error: copyright file, changelog, the autostart entry kept
// as a configuration file, a maintainer address.
TEST_F(PackageTest, LintianFindsNoError) {
  if (!fs::exists("/usr/bin/lintian")) {
    GTEST_SKIP() << "lintian is not installed (scripts/deps test)";
  }
  const test::ProcessResult checked =
      test::RunProcess("/usr/bin/lintian", {"--tag-display-limit", "0", *deb_});
  int errors = 0;
  for (const std::string& line : test::Lines(checked.out)) {
    if (line.rfind("E: ", 0) == 0) {
      ++errors;
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(errors, 0) << checked.out << checked.err;
  // Exit code 0: no error (warnings alone do not fail it), and lintian itself ran.
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

TEST_F(PackageTest, ProgramsRunFromTheUnpackedFolderOnTheExampleSite) {
  const test::ProcessResult help = test::RunProcess(Root() / "usr/bin/triage-display", {"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("usage: triage-display"), std::string::npos) << help.out;

  const test::ProcessResult values = test::RunProcess(
      Root() / "usr/bin/triage-tool", {"check-config", "--config", Site().string(), "--values"});
  EXPECT_EQ(values.exit_code, 0) << values.err;
  // The example's GBK greeting reached the tool as the site wrote it.
  EXPECT_NE(values.out.find("MRXS=明远医院\n"), std::string::npos) << values.out;
  EXPECT_NE(values.out.find("INTERVAL=2000\n"), std::string::npos) << values.out;

  // The example's settings are valid and GBK; its placeholders stop the display until the
  // site's keys are filled in, and the check says which.
  const test::ProcessResult check = test::RunProcess(Root() / "usr/bin/triage-tool",
                                                     {"check-config", "--config", Site().string()});
  EXPECT_EQ(check.exit_code, 1) << check.out;
  EXPECT_NE(check.out.find("error: Deploy.INI: CredentialKey is not set"), std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("error: Login.INI"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("warning: Login.INI"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("is not a valid"), std::string::npos) << check.out;
}

TEST_F(PackageTest, ExampleSiteIsGbkWithWindowsLineEndsAndHoldsNoKey) {
  const std::string login = test::ReadFile(Site() / "Login.INI");
  EXPECT_NE(login.find("MRXS=" + GBK("明远医院") + "\r\n"), std::string::npos);
  EXPECT_EQ(login.find("\xE6\x98\x8E"), std::string::npos) << "UTF-8 text in Login.INI";
  EXPECT_EQ(login.find("\n"), login.find("\r\n") + 1) << "the first line ends in CR LF";

  // Every key of the key tables is there to fill in, or commented out at its default.
  const std::vector<std::string> lines = test::Lines(login);
  const auto listed = [&](const std::string& section, const std::string& key) {
    std::string in;
    for (std::string line : lines) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind('[', 0) == 0) in = line;
      if (in == "[" + section + "]" &&
          (line.rfind(key + "=", 0) == 0 || line.rfind(";" + key + "=", 0) == 0)) {
        return true;
      }
    }
    return false;
  };
  FzSettings settings;
  ForEachFzKey(settings, [&](const SettingKey& key, const auto&) {
    EXPECT_TRUE(listed(key.section, key.name)) << key.name << " is not in the example";
  });
  for (const LoginIniKey& key : LoginIniKeys()) {
    EXPECT_TRUE(listed(std::string(key.section), std::string(key.name)))
        << key.name << " is not in the example";
  }

  // Deploy.INI: the keys without a built-in value are there, empty; no key is filled in.
  const IniFile deploy(test::ReadFile(Site() / "Deploy.INI"));
  const DeploySettings defaults;
  for (const DeployKey& key : DeployKeys()) {
    const std::string name(key.name);
    EXPECT_EQ(deploy.ReadString("DEPLOY", name, "<missing>"),
              (defaults.*key.field).empty() ? "" : "<missing>")
        << name;
  }
  const IniFile first_login(test::ReadFile(Site() / "FirstLogin.INI"));
  EXPECT_FALSE(first_login.HasKey("MAIN", "FirstName"));
  EXPECT_FALSE(first_login.HasKey("MAIN", "FirstPass"));
}

TEST_F(PackageTest, PackagedExtensionGivesSqliteTheHisFunctions) {
  std::vector<std::string> environment;
  const std::string preload = TRIAGE_EXTENSION_PRELOAD;
  if (!preload.empty()) {
    // A sanitized build: its runtime first, and no leak report of the CLI's own memory.
    environment = {std::string("LD_PRELOAD=") + preload, "ASAN_OPTIONS=detect_leaks=0"};
  }
  test::BackgroundProcess sqlite(
      "/usr/bin/sqlite3",
      {":memory:", ".load " + (Root() / "usr/lib/triage-display/triage_his.so").string(),
       "select nvl(null, 'x'), decode(1, 1, 'one', 'other'), substrb('abcdef', 2, 3);"},
      environment);
  EXPECT_EQ(sqlite.WaitForExit(), 0) << sqlite.Err();
  EXPECT_EQ(sqlite.Out(), "x|one|bcd\n");
}

TEST_F(PackageTest, SessionStartsTheUnitThatRestartsAfterAFailure) {
  const std::string desktop = (Root() / "etc/xdg/autostart/triage-display.desktop").string();
  const test::ProcessResult valid = test::RunProcess("/usr/bin/desktop-file-validate", {desktop});
  EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
  const IniFile entry(test::ReadFile(desktop));
  EXPECT_NE(entry.ReadString("Desktop Entry", "Exec", "")
                .find("systemctl --user start triage-display.service"),
            std::string::npos);

  const IniFile unit(test::ReadFile(Root() / "usr/lib/systemd/user/triage-display.service"));
  const std::string exec = unit.ReadString("Service", "ExecStart", "");
  EXPECT_EQ(exec.rfind("triage-display --config ", 0), 0u) << exec;
  const std::size_t config = std::string("triage-display --config ").size();
  EXPECT_EQ(unit.ReadString("Service", "WorkingDirectory", ""),
            exec.substr(config, exec.find(' ', config) - config))
      << "relative photo folders resolve in the site folder";
  // The status file into the folder Debian's node_exporter reads, one file per account.
  EXPECT_NE(exec.find(" --status /var/lib/prometheus/node-exporter/triage-display-%u.prom"),
            std::string::npos)
      << exec;
  EXPECT_EQ(unit.ReadString("Service", "Restart", ""), "on-failure");
  // No restart after invalid settings (1) or a bad command line (2); one after an unreachable
  // HIS (3), a lost screen (4) or a crash.
  EXPECT_EQ(unit.ReadString("Service", "RestartPreventExitStatus", ""), "1 2");
  EXPECT_EQ(unit.ReadString("Unit", "StartLimitIntervalSec", ""), "0");
}

}  // namespace
}  // namespace triage
