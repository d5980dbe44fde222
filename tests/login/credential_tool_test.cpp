// triage-tool credential, run as the installer runs it: texts in and out as UTF-8, the secret on
// standard input, Deploy.INI from --config, one-line errors and the exit codes.

#include <gtest/gtest.h>

#include <string>

#include "base/gbk.h"
#include "login/SysLoginCredentials.h"
#include "tests/support/legacy_encoder.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

// Runs the triage-tool program as a child process and compares its exit code, standard output and
// standard error with exact expected texts. A fixture keeps one set of deploy settings twice, in
// memory and as Deploy.INI in a scratch folder, so the tests can compute an expected credential in
// process and hold it against what the tool made from the file. Successful encodings are fed back
// into the decoding commands. The last two tests separate input or settings that are refused, exit
// code 1, from a wrong command line, exit code 2.
constexpr char kCredentialKey[] = "Site-Key-9f3Q1";
// Run searches the output for both keys, so neither may occur in a text that a test expects there.
constexpr char kLegacyKey[] = "Lg#7xQ2p";

class CredentialToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deploy_.CredentialKey = kCredentialKey;
    deploy_.LegacyCredentialKey = kLegacyKey;
    // Each order is a permutation of the digits from 1 to its length: 41523 uses 1 to 5, 2413 uses
    // 1 to 4, 312 uses 1 to 3.
    deploy_.LegacyOrder5 = "41523";
    deploy_.LegacyOrder4 = "2413";
    deploy_.LegacyOrder3 = "312";
    deploy_.LegacyKeyCycle = "3817";
    // The orders and the cycle are repeated here as literals. They must change together with the
    // fields above, or the expected texts would be built with other settings than the tool reads.
    WriteDeploy("CredentialKey=" + deploy_.CredentialKey +
                "\r\nLegacyCredentialKey=" + deploy_.LegacyCredentialKey +
                "\r\nLegacyOrder5=41523\r\nLegacyOrder4=2413\r\n"
                "LegacyOrder3=312\r\nLegacyKeyCycle=3817\r\n");
  }

  // Puts the section header in front, so callers pass only key lines, each ending in CR LF.
  void WriteDeploy(const std::string& lines) { dir_.Write("Deploy.INI", "[DEPLOY]\r\n" + lines); }

  // Runs "triage-tool credential ARGS --config DIR" and checks that no key reached its output.
  test::ProcessResult Run(std::vector<std::string> args, const std::string& input) {
    // The arguments are a copy, so the caller's list, such as a case in a table, stays as it was.
    args.insert(args.begin(), "credential");
    args.push_back("--config");
    args.push_back(dir_.Path().string());
    test::ProcessResult result = test::RunProcess(test::TriageToolPath(), args, input);
    for (const char* key : {kCredentialKey, kLegacyKey}) {
      EXPECT_EQ(result.out.find(key), std::string::npos) << result.out;
      EXPECT_EQ(result.err.find(key), std::string::npos) << result.err;
    }
    return result;
  }

  DeploySettings deploy_;
  test::ScratchDir dir_;
};

TEST_F(CredentialToolTest, EncodedTextDecodesBackToSaltAndSecret) {
  const auto encoded = Run({"encode", "--salt", "abc"}, "secret");
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(encoded.out, EncodeCredential("abc", "secret", deploy_) + "\n");

  // The encoded output goes back in with its final line feed, which decoding has to tolerate.
  const auto revealed = Run({"decode", "--reveal"}, encoded.out);
  EXPECT_EQ(revealed.exit_code, 0) << revealed.err;
  EXPECT_EQ(revealed.out, "salt=abc\nsecret=secret\n");

  const auto hidden = Run({"decode"}, encoded.out);
  EXPECT_EQ(hidden.exit_code, 0) << hidden.err;
  EXPECT_EQ(hidden.out, "salt=abc\nsecret-length=6\n");
}

TEST_F(CredentialToolTest, TerminalTextIsUtf8AndGbkInside) {
  // The line end typed after the secret is not part of it: the expected text encodes the secret
  // without CR LF.
  const auto encoded = Run({"encode", "--salt", "张三"}, "密码 pass\r\n");
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(encoded.out, EncodeCredential(GBK("张三"), GBK("密码 pass"), deploy_) + "\n");
  const auto decoded = Run({"decode", "--reveal"}, encoded.out);
  EXPECT_EQ(decoded.out, "salt=张三\nsecret=密码 pass\n");
  // Two Chinese characters at 2 bytes, a space and 4 letters make 9; the same text in UTF-8 would
  // be 11.
  EXPECT_EQ(Run({"decode"}, encoded.out).out, "salt=张三\nsecret-length=9\n");  // GBK bytes

  const auto digest = Run({"digest", "--number", "-731"}, "口令\n");
  EXPECT_EQ(digest.exit_code, 0) << digest.err;
  EXPECT_EQ(digest.out, UserPasswordDigest(-731, GBK("口令"), deploy_) + "\n");
}

TEST_F(CredentialToolTest, LegacyDecodeUsesTheSiteOrders) {
  const std::string text = test::EncodeLegacyCredential(GBK("旧密码12"), deploy_);
  const auto revealed = Run({"legacy-decode", "--reveal"}, text + "\n");
  EXPECT_EQ(revealed.exit_code, 0) << revealed.err;
  EXPECT_EQ(revealed.out, "secret=旧密码12\n");
  // Three Chinese characters at 2 bytes and two digits make 8. This input has no line feed, the
  // one above has.
  EXPECT_EQ(Run({"legacy-decode"}, text).out, "secret-length=8\n");
  // This one plain text is expected to come back as an empty secret, not as its ten digits.
  const std::string marker = test::EncodeLegacyCredential("1234567890", deploy_);
  EXPECT_EQ(Run({"legacy-decode", "--reveal"}, marker).out, "secret=\n");
}

TEST_F(CredentialToolTest, BadInputIsOneLineAndExitOne) {
  // Limits count GBK bytes, not characters: the five Chinese characters make 10 bytes and exceed
  // the 8 of a salt. The long secret has 25 digits, one over its limit. In the last case 113
  // repeats 1 and lacks 2, so it is no permutation.
  struct Case {
    std::vector<std::string> args;
    std::string input, deploy, error;  // empty deploy: the one of SetUp
  } cases[] = {
      {{"encode", "--salt", "123456789"}, "secret", "", "the salt is longer than 8 bytes"},
      {{"encode", "--salt", "一二三四五"}, "secret", "", "the salt is longer than 8 bytes"},
      {{"encode", "--salt", "s"},
       "1234567890123456789012345",
       "",
       "the secret is longer than 24 bytes"},
      {{"encode", "--salt", "s"},
       "emoji \xF0\x9F\x98\x80",
       "",
       "the secret holds characters that GBK cannot hold"},
      {{"decode"}, "ZZ====++++", "", "Error: not a Hex String"},
      {{"decode", "--reveal"}, "====0G++++", "", "Error: not a Hex String"},
      {{"encode", "--salt", "s"},
       "secret",
       "LegacyCredentialKey=x\r\n",
       "Deploy.INI: key CredentialKey of section DEPLOY is missing"},
      {{"legacy-decode"},
       "QUJD",
       "CredentialKey=x\r\n",
       "Deploy.INI: key LegacyCredentialKey of section DEPLOY is missing"},
      {{"legacy-decode"},
       "QUJD",
       "LegacyCredentialKey=x\r\nLegacyOrder3=113\r\n",
       "Deploy.INI: the value of key LegacyOrder3 of section DEPLOY is not a permutation of the "
       "digits 1 to 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.input);
    if (!c.deploy.empty()) WriteDeploy(c.deploy);
    const auto result = Run(c.args, c.input);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "triage-tool credential: " + c.error + "\n");
    // Puts the full Deploy.INI back, so that a case with an empty deploy field may follow one that
    // replaced the file.
    SetUp();
  }
}

TEST_F(CredentialToolTest, BadCommandLineIsExitTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"unknown"},
      {"encode"},
      {"encode", "--salt"},
      {"encode", "--salt", "a", "--salt", "b"},
      {"encode", "--salt", "a", "--reveal"},
      {"encode", "--salt", "a", "secret-on-the-command-line"},
      {"decode", "--number", "5"},
      {"digest"},
      {"digest", "--number", "12x"},
      {"digest", "--number", "2147483648"},
  };
  // The number 2147483648 is one more than a signed 32-bit integer holds.
  for (const auto& args : cases) {
    std::vector<std::string> full = {"credential"};
    full.insert(full.end(), args.begin(), args.end());
    // Run is not used here because it appends --config and the folder: after a bare --salt, the
    // missing value would no longer be the end of the line.
    const auto result = test::RunProcess(test::TriageToolPath(), full, "secret");
    EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(args);
    EXPECT_NE(result.err.find("usage: triage-tool credential"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace triage
