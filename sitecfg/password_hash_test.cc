/*
 * Compares sha256_crypt with fixed crypt texts, with and without a rounds field, and
 * password_matches with one stored hash. Settings that do not begin with "$5$" must give an empty
 * text.
 */
#include "sitecfg/password_hash.h"

#include <gtest/gtest.h>

namespace sitecfg {
namespace {

TEST(PasswordHash, KnownCryptTexts) {
  struct Case {
    std::string key;
    const char* setting;
    const char* want;
  } cases[] = {
      {"Hello world!", "$5$saltstring", "$5$saltstring$5B8vYYiY.CVt1RlTTf8KbXBH3hsxY/GNooZaBBGWEc5"},
      {"s3cret", "$5$rounds=1000$abcdefgh", "$5$rounds=1000$abcdefgh$n8nZhSnM6g4q4nRlzPasS.1BNBdVFR97b0op5SkmOM9"},
      // Keys longer than a digest, and salts cut at 16 characters.
      {std::string(200, 'k'), "$5$rounds=1000$salt", "$5$rounds=1000$salt$/oqFjCV17hebB3avgVKK6bMPHyikJmJaDxFLEfvBzw3"},
      {std::string(70, 'a'), "$5$0123456789abcdefXYZ", "$5$0123456789abcdef$X6Sxoeo85Sv.Uw1p6PhssXp.SDurT6SG1dRqDVlMDs4"},
      {"x", "$6$saltstring", ""},
      {"x", "plain", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, sha256_crypt(c.key, c.setting)) << c.setting;
}

// The near miss with a trailing space shows that keys are not trimmed. In the last case the stored
// text is no setting, so sha256_crypt returns "" and even the equal password fails.
TEST(PasswordHash, Matches) {
  const std::string hash = "$5$Q8v2xLm4$qM3EBWwfo74AKR2N98WA/dbpgHzjt5RTBlrOrhcg6S3";
  EXPECT_TRUE(password_matches("s3cret", hash));
  EXPECT_FALSE(password_matches("s3cret ", hash));
  EXPECT_FALSE(password_matches("", hash));
  EXPECT_FALSE(password_matches("s3cret", "s3cret"));  // a password in clear is no hash
}

}  // namespace
}  // namespace sitecfg
