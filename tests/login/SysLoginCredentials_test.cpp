// The credential formats: the current credential text byte for byte against a reference built
// on OpenSSL, its cuts and edge cases, round trips, the legacy format's steps and round trips
// under any orders, the user password digest, and the Deploy.INI settings.

#include "login/SysLoginCredentials.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "tests/support/deploy_keys.h"
#include "tests/support/legacy_encoder.h"
#include "tests/support/reference_crypto.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

using namespace std::string_literals;

// Holds the credential code against independent counterparts: ReferenceCredential rebuilds the
// current text from library DES and MD5, and the legacy encoder of the test support makes the
// input for DecodeLegacyCredential. A salt and secret are trimmed, cut into eight-byte pieces,
// encrypted and written as hexadecimal digits between two marks, then decoded back to the pair.
// The cases share the constant kKeys, and a test that needs other settings changes a copy. Errors
// are turned into text by ErrorOf, so that messages can be compared exactly and searched for
// values that must not appear in them.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// Reference encoder on the reference library (OpenSSL, or libgcrypt on Windows): DES-ECB of the
// NUL-filled text under the key text's first 8 bytes, and the upper-case MD5 hex of the salt as
// the pieces' key.
std::string ReferenceDesHex(std::string text, std::string key) {
  // Rounds up to whole blocks: 9 bytes become 16, while an empty text stays empty and so yields no
  // digits.
  text.resize((text.size() + 7) / 8 * 8, '\0');
  // Cuts a longer key as well as filling a shorter one, so the block function is given exactly 8
  // bytes.
  key.resize(8, '\0');
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 8) {
    out += test::ReferenceDesBlock(key, std::string_view(text).substr(at, 8), true);
  }
  return Hex(out);
}

std::string ReferenceMd5Hex(std::string_view text) {
  return Hex(test::ReferenceMd5(text));
}

// The credential text of an already trimmed salt and secret of at most 8 and 24 bytes.
std::string ReferenceCredential(const std::string& key, const std::string& salt,
                                const std::string& secret) {
  // ReferenceDesHex keeps the first 8 of these 32 digits as its key. They are used as characters,
  // so upper or lower case changes the result.
  const std::string block_key = ReferenceMd5Hex(salt);
  std::string text = ReferenceDesHex(salt, key) + "====";
  // An empty secret makes one pass that adds nothing. A secret of 9 bytes makes two, the second
  // piece being one byte filled up with NULs.
  for (std::size_t at = 0; at == 0 || at < secret.size(); at += 8) {
    text += ReferenceDesHex(secret.substr(at, 8), block_key);
  }
  return text + "++++";
}

// The keys the operations are given unless a case says otherwise.
const DeploySettings kKeys = test::TestKeys();

class CredentialTest : public ::testing::Test {
 protected:
  static std::pair<std::string, std::string> Decode(std::string_view text) {
    // The start values show up in a comparison if DecodeCredential returns without assigning one
    // of them.
    std::string salt = "untouched", secret = "untouched";
    DecodeCredential(text, salt, secret, kKeys);
    return {salt, secret};
  }
};

// Turns a failure into a comparable text. The fixed text for success makes a missing exception
// fail the comparison too; exceptions of other types pass through to the test framework.
template <typename F>
std::string ErrorOf(F&& operation) {
  try {
    operation();
  } catch (const Error& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST_F(CredentialTest, EncodeIsByteExactAndCutsAtEightSixteenAndTwentyFourBytes) {
  const std::string key = kKeys.CredentialKey;
  const std::string chinese9 = GBK("一二三四五六七八九");     // 18 bytes, cuts between characters
  // The single leading byte shifts the two-byte characters to odd offsets, so the cuts at 8 and 16
  // each split one.
  const std::string odd = "a" + GBK("一二三四五六七八九十");  // 21 bytes, cuts inside characters
  struct Case {
    std::string salt, secret;        // as given
    // Blanks are removed before the cut and once more after it. In "0123456789abcdefghijklm
    // xyzuvw" byte 24 is a blank, so 23 bytes are kept and the reference text is built from those.
    std::string trimmed_salt, kept;  // what the text holds
    // Each started piece of 8 bytes gives 16 digits, and the two marks add 8: a one-byte salt with
    // a 17-byte secret makes 16 + 48 + 8 = 72.
    std::size_t length;              // of the credential text
  } cases[] = {
      {"", "", "", "", 8},
      {"abc", "", "abc", "", 24},
      {"", "secret", "", "secret", 24},
      {"12345678", "12345678", "12345678", "12345678", 40},
      {"  abc\t", " 123456789 ", "abc", "123456789", 56},
      {"s", "0123456789abcdef", "s", "0123456789abcdef", 56},
      {"s", "0123456789abcdefg", "s", "0123456789abcdefg", 72},
      {"s", "0123456789abcdefghijklmnopqrst", "s", "0123456789abcdefghijklmn", 72},
      {"s", "0123456789abcdefghijklm xyzuvw", "s", "0123456789abcdefghijklm", 72},
      {"s", "in ner  spaces", "s", "in ner  spaces", 56},
      {GBK("张三"), chinese9, GBK("张三"), chinese9, 72},
      {GBK("王"), odd, GBK("王"), odd, 72},
      {"x", "a" + GBK("一二三四五六七八九十一二"), "x",
       ("a" + GBK("一二三四五六七八九十一二")).substr(0, 24), 72},
      {GBK("四个汉字"), "p", GBK("四个汉字"), "p", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.salt) + " / " + Hex(c.secret));
    const std::string text = EncodeCredential(c.salt, c.secret, kKeys);
    EXPECT_EQ(text, ReferenceCredential(key, c.trimmed_salt, c.kept));
    EXPECT_EQ(text.size(), c.length);
    EXPECT_EQ(Decode(text), std::make_pair(c.trimmed_salt, c.kept));
  }
  // Spells out the marks themselves, which the comparison above takes from the reference encoder.
  EXPECT_EQ(EncodeCredential("", "", kKeys), "====++++");
}

TEST_F(CredentialTest, SaltOverEightBytesGivesTheEmptyText) {
  // A salt that is too long is neither cut nor reported as an Error. The empty text is the signal,
  // and it differs from the "====++++" that two empty inputs give.
  EXPECT_EQ(EncodeCredential("123456789", "secret", kKeys), "");
  EXPECT_EQ(EncodeCredential(GBK("一二三四五"), "secret", kKeys), "");  // 5 characters, 10 bytes
  EXPECT_NE(EncodeCredential(GBK("一二三四"), "secret", kKeys), "");
  // Trimming comes before the length check, so these 10 bytes count as 8.
  EXPECT_EQ(EncodeCredential(" 12345678 ", "secret", kKeys),
            EncodeCredential("12345678", "secret", kKeys));
}

TEST_F(CredentialTest, RoundTripOfRandomSaltsAndSecrets) {
  // The fixed seed repeats the same inputs in each run, so a failure can be reproduced.
  std::mt19937 random(42);
  const std::string chinese = GBK("甲乙丙丁戊己庚辛壬癸密码医院");
  const auto random_text = [&](std::size_t max_bytes) {
    std::string text;
    const std::size_t target = random() % (max_bytes + 1);
    while (text.size() < target) {
      if (random() % 3 == 0) {
        // Picks a character index and doubles it, so that the two bytes taken form a whole
        // character. Such a character can carry the text one byte past its target length.
        const std::size_t at = random() % (chinese.size() / 2) * 2;
        text += chinese.substr(at, 2);
      } else {
        // NUL is left out because it cuts the secret or makes the encoder fail, as DecodeEdgeCases
        // shows, and the pair would not come back.
        text += static_cast<char>(1 + random() % 255);  // any byte but NUL
      }
    }
    return text;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string salt = Trim(random_text(10));
    if (salt.size() > 8) salt.resize(8);
    // Cutting to 8 bytes can leave a blank at the end, which encoding would remove. Without the
    // second trim the expected salt would differ from the decoded one.
    salt = Trim(salt);
    const std::string secret = random_text(30);
    std::string kept = Trim(secret);
    // Follows the encoder's order for the expected secret: trim, cut to 24 bytes, trim again.
    if (kept.size() > 24) kept = Trim(kept.substr(0, 24));
    const std::string text = EncodeCredential(salt, secret, kKeys);
    ASSERT_EQ(Decode(text), std::make_pair(salt, kept)) << Hex(salt) << " / " << Hex(secret);
  }
}

TEST_F(CredentialTest, DecodeEdgeCases) {
  const std::string text = EncodeCredential("salt", "0123456789abcdefghij", kKeys);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lower-case digits decode as well, although the encoder writes upper-case ones.
  EXPECT_EQ(Decode(lower), std::make_pair("salt"s, "0123456789abcdefghij"s));
  EXPECT_EQ(Decode(text + "anything after the terminator===="),
            std::make_pair("salt"s, "0123456789abcdefghij"s));

  // The four-byte salt fills one piece, so its digits are at 0 to 15, "====" is at 16 to 19 and
  // the first piece of the secret starts at 20.
  const std::string salt_field = text.substr(0, 16);
  // Without "++++" the secret comes back empty, even though a complete piece follows "====".
  EXPECT_EQ(Decode(salt_field + "====" + text.substr(20, 16)), std::make_pair("salt"s, ""s));
  // "++++" before "====" lies inside the salt field, which is then no hexadecimal text.
  std::string salt = "before", secret = "before";
  EXPECT_EQ(ErrorOf([&] { DecodeCredential("++++" + salt_field + "====", salt, secret, kKeys); }),
            "Error: not a Hex String");
  EXPECT_EQ(secret, "");
  // A text without marks is no Error and is not handed back as a secret: both parts come out
  // empty.
  EXPECT_EQ(Decode("plain password"), std::make_pair(""s, ""s));
  EXPECT_EQ(Decode(""), std::make_pair(""s, ""s));

  // A field longer than the format writes: the third group takes everything up to "++++".
  const std::string piece = text.substr(20, 16);
  EXPECT_EQ(Decode(salt_field + "====" + piece + piece + piece + piece + "++++").second,
            "01234567012345670123456701234567");

  // A NUL inside the secret: the secret is cut before it; at a piece's end it cannot be written.
  EXPECT_EQ(Decode(EncodeCredential("s", "ab\0cd"s, kKeys)).second, "ab");
  const std::string null_last = "Error: the last char is NULL char.";
  EXPECT_EQ(ErrorOf([] {
              // The s suffix applies to the joined literals and keeps the bytes after the NUL. The
              // NUL is byte 8, the last of the first piece, where it could not be told from
              // filling.
              EncodeCredential("s",
                               "1234567\0"
                               "9"s,
                               kKeys);
            }),
            null_last);
  EXPECT_EQ(ErrorOf([] {
              // The literal is split after \0 because \07 would be read as one octal escape. Here
              // the NUL is byte 16, the end of the second piece.
              EncodeCredential("s",
                               "123456789012345\0"
                               "7"s,
                               kKeys);
            }),
            null_last);
}

TEST_F(CredentialTest, NonHexadecimalFields) {
  const std::string text = EncodeCredential("salt", "secret", kKeys);
  std::string salt = "before", secret = "before";
  std::string bad_salt = text;
  bad_salt[3] = 'G';
  EXPECT_EQ(ErrorOf([&] { DecodeCredential(bad_salt, salt, secret, kKeys); }),
            "Error: not a Hex String");
  // The secret is cleared before the salt is decoded, and the salt is assigned once its field has
  // been read. A bad salt field therefore leaves the caller's old salt next to an empty secret.
  EXPECT_EQ(salt, "before");
  EXPECT_EQ(secret, "");

  std::string bad_group = text;
  // Index 22 lies in the first piece of the secret, behind an intact salt field. The salt is
  // already assigned when this piece fails, so a filled salt does not mean that decoding
  // succeeded.
  bad_group[22] = 'x';
  secret = "before";
  EXPECT_EQ(ErrorOf([&] { DecodeCredential(bad_group, salt, secret, kKeys); }),
            "Error: not a Hex String");
  EXPECT_EQ(salt, "salt");
  EXPECT_EQ(secret, "");
}

TEST_F(CredentialTest, MissingKeysAreNamedNeverShown) {
  DeploySettings settings = kKeys;
  settings.CredentialKey.clear();
  const std::string missing = "Deploy.INI: key CredentialKey of section DEPLOY is missing";
  EXPECT_EQ(ErrorOf([&] { EncodeCredential("s", "p", settings); }), missing);
  std::string salt, secret;
  // The key is required even for a text with two empty fields, where there is nothing to decrypt.
  EXPECT_EQ(ErrorOf([&] { DecodeCredential("====++++", salt, secret, settings); }), missing);

  settings = kKeys;
  settings.LegacyCredentialKey.clear();
  EXPECT_EQ(ErrorOf([&] { DecodeLegacyCredential("QUJD", settings); }),
            "Deploy.INI: key LegacyCredentialKey of section DEPLOY is missing");
}

TEST_F(CredentialTest, UserPasswordDigest) {
  // The digest is the MD5 of the whole credential text, with the user number in decimal as the
  // salt. It therefore changes with the credential key and with the number as well as with the
  // password.
  const std::string digest = UserPasswordDigest(1234, "password", kKeys);
  EXPECT_EQ(digest, ReferenceMd5Hex(EncodeCredential("1234", "password", kKeys)));
  ASSERT_EQ(digest.size(), 32u);
  for (char c : digest) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << digest;

  // The number is reduced to its remainder by 100000000 so that it fits the eight-byte salt:
  // 100001234 leaves 1234, and 2000000000 below leaves 0.
  EXPECT_EQ(UserPasswordDigest(1234, "password", kKeys),
            UserPasswordDigest(100001234, "password", kKeys));
  EXPECT_EQ(UserPasswordDigest(0, "pw", kKeys), UserPasswordDigest(2000000000, "pw", kKeys));
  EXPECT_EQ(UserPasswordDigest(7, " pw\t", kKeys), UserPasswordDigest(7, "pw", kKeys));
  EXPECT_EQ(UserPasswordDigest(7, "123456789012345678901234XYZ", kKeys),
            UserPasswordDigest(7, "123456789012345678901234", kKeys));
  EXPECT_NE(UserPasswordDigest(7, "pw", kKeys), UserPasswordDigest(8, "pw", kKeys));
  // The remainder keeps its sign, so -5 gives the salt "-5" and not the 99999995 that adding
  // 100000000 makes.
  EXPECT_NE(UserPasswordDigest(-5, "pw", kKeys), UserPasswordDigest(-5 + 100000000, "pw", kKeys));
  EXPECT_EQ(UserPasswordDigest(-5, "pw", kKeys),
            ReferenceMd5Hex(EncodeCredential("-5", "pw", kKeys)));

  // A negative number whose remainder has eight digits makes a 9-character salt: the credential
  // is empty, and so the digest is that of the empty text, whatever the password.
  const std::string empty = "D41D8CD98F00B204E9800998ECF8427E";
  EXPECT_EQ(UserPasswordDigest(-12345678, "pw", kKeys), empty);
  EXPECT_EQ(UserPasswordDigest(INT32_MIN, "other", kKeys), empty);  // remainder -47483648
  // "-1234567" is exactly eight characters long, and INT32_MAX leaves 47483647, also eight, so
  // both salts still fit.
  EXPECT_NE(UserPasswordDigest(-1234567, "pw", kKeys), empty);
  EXPECT_NE(UserPasswordDigest(INT32_MAX, "pw", kKeys), empty);
}

TEST(LegacyBase64Decode, StandardBase64WithOrWithoutFill) {
  // Four characters give three bytes, a rest of three gives two and a rest of two gives one. In
  // "T!==" T is 19 and "!" counts 63, so 010011 and the top bits 11 form 4F, the letter O.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"T!==", "O"},
      {"T/==", "O"},  // outside the alphabet counts as "/"
      {"AAAAAA", "\0\0\0\0"s},
      {"TWFu=A==", "Man\xFC"},  // "=" inside counts 63
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(LegacyBase64Decode(text), bytes) << text;
}

TEST(LegacyBase64Decode, ALoneLastCharacterGivesOneByteOfItsSixBits) {
  EXPECT_EQ(LegacyBase64Decode("A"), "\0"s);
  EXPECT_EQ(LegacyBase64Decode("/"), "\xFC");
  EXPECT_EQ(LegacyBase64Decode("TWFuT"), "ManL");        // 'T' = 19: 010011 00
  // The two "=" are not at the end here, so they are data: 010011 010000 111111 111111 packs into
  // 4D 0F FF, and the lone T adds 010011 00, which is 4C.
  EXPECT_EQ(LegacyBase64Decode("TQ==T"), "M\x0F\xFFL");  // "=" before the lone one counts 63
}

TEST(LegacyRegroup, OutputCharacterIIsInputCharacterOrderI) {
  DeploySettings settings;
  settings.LegacyOrder5 = "53124";
  settings.LegacyOrder4 = "4312";
  settings.LegacyOrder3 = "231";
  // The text is taken in groups of five, and a rest of four or three has its own order while one
  // or two characters stay in place. For "abcdefghi" order 53124 turns abcde into ecabd, and 4312
  // turns the rest fghi into ihfg.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a"},
      {"ab", "ab"},
      {"abc", "bca"},
      {"abcd", "dcab"},
      {"abcde", "ecabd"},
      {"abcdef", "ecabdf"},
      {"abcdefg", "ecabdfg"},
      {"abcdefgh",
       "ecabdgh"
       "f"},
      {"abcdefghi", "ecabdihfg"},
      {"abcdefghij", "ecabdjhfgi"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(LegacyRegroup(text, settings), expected) << text;
  }
}

TEST(LegacyUnscramble, SubtractsTheKeyBytesOfTheCycle) {
  DeploySettings settings;
  settings.LegacyCredentialKey = "\x01\x02\x03";  // bytes 4 … 8 read as NUL
  // The cycle names key bytes counted from 1 and starts over when used up. The five input bytes
  // lose 02, 01, 00, 02 and 01 in turn, and the fourth wraps around: 00 - 02 = FE.
  settings.LegacyKeyCycle = "218";
  EXPECT_EQ(LegacyUnscramble("\x05\x05\x05\x00\x05"s, settings), "\x03\x04\x05\xFE\x04"s);
  settings.LegacyKeyCycle = "12345678";
  EXPECT_EQ(LegacyUnscramble("", settings), "");
}

TEST_F(CredentialTest, LegacyRoundTripsUnderAnyOrdersAndCycles) {
  std::mt19937 random(99);
  for (int i = 0; i < 300; ++i) {
    DeploySettings settings = kKeys;
    // Shuffling the digits keeps each of them exactly once, so the orders stay valid.
    std::shuffle(settings.LegacyOrder5.begin(), settings.LegacyOrder5.end(), random);
    std::shuffle(settings.LegacyOrder4.begin(), settings.LegacyOrder4.end(), random);
    std::shuffle(settings.LegacyOrder3.begin(), settings.LegacyOrder3.end(), random);
    settings.LegacyKeyCycle.clear();
    // A cycle has 1 to 12 digits here and may repeat some, since it need not be a permutation as
    // the orders are.
    for (std::size_t n = 1 + random() % 12; n > 0; --n) {
      settings.LegacyKeyCycle += static_cast<char>('1' + random() % 8);
    }
    for (char& c : settings.LegacyCredentialKey) c = static_cast<char>(random());

    std::string secret(random() % 30, '\0');
    for (char& c : secret) c = static_cast<char>(random());
    // This one secret does not come back: the old format uses it for the empty password, and it
    // decodes to an empty text.
    if (secret == "1234567890") continue;
    ASSERT_EQ(DecodeLegacyCredential(test::EncodeLegacyCredential(secret, settings), settings),
              secret)
        << "orders " << settings.LegacyOrder5 << " " << settings.LegacyOrder4 << " "
        << settings.LegacyOrder3 << " cycle " << settings.LegacyKeyCycle << " secret "
        << Hex(secret);
  }
}

TEST_F(CredentialTest, LegacyEmptyPasswordAndEmptyText) {
  DeploySettings settings = kKeys;
  settings.LegacyOrder5 = "35142";
  // This cycle uses just four of the eight key bytes, in descending order.
  settings.LegacyKeyCycle = "8642";
  EXPECT_EQ(DecodeLegacyCredential(test::EncodeLegacyCredential("1234567890", settings), settings),
            "");
  EXPECT_EQ(DecodeLegacyCredential("", settings), "");
  EXPECT_EQ(DecodeLegacyCredential(test::EncodeLegacyCredential(GBK("密码"), settings), settings),
            GBK("密码"));
  // Remainder 1 mod 4: still a text, never empty, nothing read beyond the input (ASan run).
  for (const char* text : {"Q", "QUJDR", "QUJDRE=FG"}) {
    EXPECT_FALSE(DecodeLegacyCredential(text, settings).empty()) << text;
  }
}

TEST(DeploySettingsTest, InvalidOrdersAndCyclesNameTheKeyNotTheValue) {
  struct Case {
    // An order must hold each digit from 1 to its length exactly once; the rows break that by
    // length, by repetition, by range and with a blank. A cycle may have other lengths but must
    // not be empty, and its digits run from 1 to 8.
    std::string DeploySettings::*field;
    std::string value, key;
  } cases[] = {
      {&DeploySettings::LegacyOrder5, "1234", "LegacyOrder5"},
      {&DeploySettings::LegacyOrder5, "12245", "LegacyOrder5"},
      {&DeploySettings::LegacyOrder5, "12346", "LegacyOrder5"},
      {&DeploySettings::LegacyOrder4, "01234", "LegacyOrder4"},
      {&DeploySettings::LegacyOrder4, "", "LegacyOrder4"},
      {&DeploySettings::LegacyOrder3, "1 3", "LegacyOrder3"},
      {&DeploySettings::LegacyKeyCycle, "", "LegacyKeyCycle"},
      {&DeploySettings::LegacyKeyCycle, "12349", "LegacyKeyCycle"},
      {&DeploySettings::LegacyKeyCycle, "0123", "LegacyKeyCycle"},
  };
  for (const Case& c : cases) {
    DeploySettings settings;
    settings.*c.field = c.value;
    const std::string message = ErrorOf([&] { ValidateDeploy(settings); });
    EXPECT_NE(message.find(c.key), std::string::npos) << message;
    // An empty text is found in any message, so this check would fail for the empty values.
    if (!c.value.empty()) {
      EXPECT_EQ(message.find(c.value), std::string::npos) << message;
    }
  }
  // Default settings pass although their keys are empty: the validation covers orders and cycle,
  // and a missing key is reported when an operation needs it.
  EXPECT_EQ(ErrorOf([] { ValidateDeploy(DeploySettings{}); }), "(no error)");
}

class DeployFileTest : public ::testing::Test {
 protected:
  // The folder is handed to LoadDeploy in GBK. The framework builds a new fixture for each test,
  // so none sees another's Deploy.INI.
  std::string Folder() const { return Utf8ToGbk(dir_.Path().string()); }
  test::ScratchDir dir_;
};

TEST_F(DeployFileTest, LoadsSectionDeployOfTheFolderWithDefaultOrders) {
  // The same key stands in an earlier section with another value, which must not be picked up.
  // LegacyOrder4 is the one order given, so the other two and the cycle show their defaults.
  dir_.Write("Deploy.INI",
             Utf8ToGbk("[OTHER]\r\nCredentialKey=wrong\r\n[DEPLOY]\r\n"
                       "CredentialKey=Key-Of-Site-14\r\nLegacyCredentialKey=Legacy!8\r\n"
                       "EmptyPasswordMarker=EMPTY-PASSWORD\r\nDefaultFirstName=boot\r\n"
                       "DefaultFirstNameSalt=盐\r\nDefaultFirstPass=pw\r\n"
                       "DefaultFirstPassSalt=s2\r\nLegacyOrder4=4321\r\n"));
  DeploySettings d = LoadDeploy(Folder());
  EXPECT_EQ(d.CredentialKey, "Key-Of-Site-14");
  EXPECT_EQ(d.LegacyCredentialKey, "Legacy!8");
  EXPECT_EQ(d.EmptyPasswordMarker, "EMPTY-PASSWORD");
  EXPECT_EQ(d.DefaultFirstName, "boot");
  EXPECT_EQ(d.DefaultFirstNameSalt, GBK("盐"));
  EXPECT_EQ(d.DefaultFirstPass, "pw");
  EXPECT_EQ(d.DefaultFirstPassSalt, "s2");
  EXPECT_EQ(d.LegacyOrder5, "12345");
  EXPECT_EQ(d.LegacyOrder4, "4321");
  EXPECT_EQ(d.LegacyOrder3, "123");
  EXPECT_EQ(d.LegacyKeyCycle, "12345678");

  // Nothing is kept: every load reads the file as it is now.
  dir_.Write("Deploy.INI", "[DEPLOY]\r\nCredentialKey=changed\r\n");
  const DeploySettings changed = LoadDeploy(Folder());
  EXPECT_EQ(changed.CredentialKey, "changed");
  EXPECT_EQ(changed.LegacyCredentialKey, "");
  EXPECT_EQ(d.CredentialKey, "Key-Of-Site-14");  // the earlier value is its holder's

  // Wiping leaves no key, and the built-in orders go too: a wiped value is no valid one.
  WipeDeploy(d);
  // Walks the table of member pointers, so a key added to that table is checked here without a
  // change.
  for (const DeployKey& key : DeployKeys()) EXPECT_EQ(d.*key.field, "") << key.name;
  EXPECT_NE(ErrorOf([&] { ValidateDeploy(d); }), "(no error)");
}

TEST_F(DeployFileTest, AnInvalidValueFailsEveryLoadUntilMended) {
  dir_.Write("Deploy.INI", "[DEPLOY]\r\nCredentialKey=k\r\nLegacyKeyCycle=12x\r\n");
  const std::string message = ErrorOf([&] { LoadDeploy(Folder()); });
  EXPECT_NE(message.find("LegacyKeyCycle"), std::string::npos) << message;
  EXPECT_EQ(message.find("12x"), std::string::npos) << message;
  // The second load must fail in the same way: a failed load leaves nothing behind that a later
  // one would accept.
  EXPECT_EQ(ErrorOf([&] { LoadDeploy(Folder()); }), message);
  dir_.Write("Deploy.INI", "[DEPLOY]\r\nCredentialKey=k\r\nLegacyKeyCycle=1\r\n");
  // The corrected file works at the next load, and a single digit is already a valid cycle.
  EXPECT_EQ(LoadDeploy(Folder()).LegacyKeyCycle, "1");
}

TEST_F(DeployFileTest, WithoutAFileEveryKeyIsMissing) {
  // The message is the one an empty CredentialKey gives, so a folder without the file is not told
  // apart from a file without the key.
  EXPECT_EQ(ErrorOf([&] { EncodeCredential("s", "p", LoadDeploy(Folder())); }),
            "Deploy.INI: key CredentialKey of section DEPLOY is missing");
}

}  // namespace
}  // namespace triage
