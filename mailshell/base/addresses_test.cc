/*
 * Checks address parsing, bang-path conversion, list normalisation and the removal of the user's
 * own addresses, mostly with tables of input and expected result. Parser warnings go to standard
 * output, so tests that expect one capture it and compare the text or drop it. The take_me_off
 * tests depend on the global login name, host names and alternates, which their fixture sets
 * before each test.
 */
#include "mailshell/base/addresses.h"

#include <gtest/gtest.h>

#include <string>

#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"

namespace zelk {
namespace {

TEST(AddressParserTest, NamesAndBareAddresses) {
  struct Case {
    const char* text;
    const char* name;
    const char* addr;
    const char* rest;  // what follows the parsed address
  } cases[] = {
      {"Joe Smith <joe@x.org>", "Joe Smith", "joe@x.org", ""},
      {"joe@x.org (Joe Smith)", "(Joe Smith)", "joe@x.org", ""},
      {"  a b", "", "a", " b"},
      {"a, b", "", "a", ", b"},
      {"a b, c", "", "a", " b, c"},
      {"\"Smith, Joe\" <joe@x>, k", "\"Smith, Joe\"", "joe@x", ", k"},
      {"<joe@x> (Joe), k", "(Joe)", "joe@x", ", k"},
      {"\"Joe Smith\" joe@x, k", "\"Joe Smith\"", "joe@x", ", k"},
      {"Joe < joe@x >", "Joe", "joe@x", ""},
      // A quoted local part is the address, not a name.
      {"\"a b\"@x, k", "", "\"a b\"@x", ", k"},
      {"\"a b\"@x (Al), k", "(Al)", "\"a b\"@x", ", k"},
      {"\"|cmd\", k", "", "\"|cmd\"", ", k"},
      {"\"|cmd\" (c), k", "(c)", "\"|cmd\"", ", k"},
      {"\"a b\"@x (c,d) (e), k", "(c,d) (e)", "\"a b\"@x", ", k"},
      {"gw!\"a b\" (Al), k", "(Al)", "gw!\"a b\"", ", k"},
      {"Jo\"e\" <j@x>", "Jo\"e\"", "j@x", ""},
      {"\"Joe\" <j@x>", "\"Joe\"", "j@x", ""},
  };
  for (const Case& c : cases) {
    std::string name, addr;
    std::string_view text = c.text;
    size_t end = parse_address(text, 0, &name, &addr);
    // Must stop the test here: substr with npos as its start would throw below.
    ASSERT_NE(end, std::string_view::npos) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(addr, c.addr) << c.text;
    EXPECT_EQ(text.substr(end), c.rest) << c.text;
  }
}

TEST(AddressParserTest, MalformedAddressesAreReportedAndEndTheList) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Joe <joe@x", "Warning! Malformed address: \"Joe <joe@x\"\n"},
      {"joe@x (Joe", "Warning! Malformed address: \"joe@x (Joe\"\n"},
      {"<a@b> (x", "Warning! Malformed name: \"<a@b> (x\"\n"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    // Null outputs are allowed. Blanks alone also give npos, but silently, since an empty rest is
    // not malformed.
    EXPECT_EQ(parse_address(c.text, 0, nullptr, nullptr), std::string_view::npos) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
  testing::internal::CaptureStdout();
  // The unclosed "<" ends the split, so the well-formed b after it is lost too.
  EXPECT_EQ(normalize_addrs("a, Joe <joe@x, b"), "a");
  testing::internal::GetCapturedStdout();
}

TEST(BangPathTest, Conversions) {
  struct Case {
    const char* addr;
    const char* path;
  } cases[] = {
      {"user@host", "host!user"},
      {"<user@host>", "host!user"},
      {"Joe <user@host>", "host!user"},
      {"@a,@b:user@c", "a!b!c!user"},
      {"a!b!user", "a!b!user"},
      {"x!user@host", "host!x!user"},
      {"user%b@a", "a!b!user"},
      {"user%b", "b!user"},
      {"plain", "plain"},
      {"<open", ""},
      // A quoted local part is one piece, whatever it holds.
      {"\"a@b!c%d<e\"", "\"a@b!c%d<e\""},
      {"\"a@b\"@x", "x!\"a@b\""},
      {"\"Joe\" <u@h>", "h!u"},
  };
  // For "user%b@a" the at sign is taken first, giving "a!", then the "%" left in "user%b" is read
  // as an at sign, giving "b!user".
  for (const Case& c : cases) EXPECT_EQ(bang_path(c.addr), c.path) << c.addr;
}

TEST(NormalizeTest, CanonicalListAndLengthLimit) {
  EXPECT_EQ(normalize_addrs("a ,  b,c"), "a, b, c");
  EXPECT_EQ(normalize_addrs("Joe <j@x>,, k (Kay) ,"), "Joe <j@x>, k (Kay)");
  EXPECT_EQ(normalize_addrs(""), "");
}

TEST(NormalizeTest, AddressesThatDoNotFitAreNamed) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += "user" + std::to_string(i) + "@example.org, ";
  testing::internal::CaptureStdout();
  std::string out = normalize_addrs(many);
  std::string said = testing::internal::GetCapturedStdout();
  // user0 to user25 take 10 * 17 + 16 * 18 = 458 characters plus 25 separators of 2, so 508;
  // user26 would make it 528.
  EXPECT_LT(out.size(), kNormalizedRoom);
  EXPECT_EQ(out.substr(out.size() - 18), "user25@example.org");  // whole addresses only
  EXPECT_EQ(said, "Warning: address list truncated!\n"
                  "Lost addresses: user26@example.org, user27@example.org, user28@example.org, "
                  "user29@example.org\n");
  // A caller that wants to refuse gets the lost part instead of the message.
  std::string lost;
  testing::internal::CaptureStdout();
  normalize_addrs(many, &lost);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(lost, "user26@example.org, user27@example.org, user28@example.org, user29@example.org");
  // A list that fits must clear what the previous call left in lost.
  normalize_addrs("a, b", &lost);
  EXPECT_EQ(lost, "");
}

class TakeMeOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    login_name = "L";
    host_names = {"H"};
    alternates.clear();
  }
  void TearDown() override {
    host_names.clear();
    alternates.clear();
  }
};

TEST_F(TakeMeOffTest, LoginAndLocalHostPaths) {
  // Paths match from their end and in any case, so X!H!L goes as well as h!l, and L@H is compared
  // as H!L. X is no local host, so X!L stays.
  EXPECT_EQ(take_me_off("L, H!L, h!l, X!H!L, other, X!L, L@H, Lx"), "other, X!L, Lx");
  EXPECT_EQ(take_me_off("Me Myself <L@H>"), "");
}

TEST_F(TakeMeOffTest, Alternates) {
  alternates = {"*"};
  // "*" accepts the login name behind any host. X!LL reversed is "LL!X", where the "L" is not
  // followed by "!", so it stays.
  EXPECT_EQ(take_me_off("X!L, Y!Z!L, X!LL, other"), "X!LL, other");
  alternates = {"L!A"};  // the host A, stored reversed with the login name
  EXPECT_EQ(take_me_off("A!L, X!A!L, XA!L, A!M"), "XA!L, A!M");
}

TEST_F(TakeMeOffTest, AlternatesCommandSetsAndLists) {
  MsgList none;
  Argv set{"alts", "A", "!x!y!L", "*"};
  EXPECT_EQ(alts(set, none), 0);
  // The word "A" is stored as "L!A" and "!x!y!L" as "L!y!x"; z!L matches only through "*".
  EXPECT_EQ(take_me_off("A!L, x!y!L, z!L, other"), "other");
  Argv show{"alts"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(alts(show, none), 0);
  // The listing cuts the trailing "!L" from each path, so "!x!y!L" comes back as "x!y", without
  // its leading "!".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "A x!y * \n");
  // New words replace the old alternates.
  Argv again{"alternates", "B"};
  alts(again, none);
  EXPECT_EQ(take_me_off("A!L, B!L"), "A!L");
}

}  // namespace
}  // namespace zelk
