#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"

namespace zelk {
namespace {

class AddressListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_variables();
    login_name = "L";
    debug = 0;
  }
  void TearDown() override { reset_variables(); }
  void alias(const std::string& name, const std::string& value) { alias_list.put(name, value); }
};

TEST_F(AddressListTest, StripKeepsBareAddresses) {
  struct Case {
    const char* list;
    const char* bare;
  } cases[] = {
      {"Joe <j@x>, k (Kay), plain", "j@x, k, plain"},
      {"\"a b\"@x (Al), <y@z>", "\"a b\"@x, y@z"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_addrs(c.list), c.bare) << c.list;
}

TEST_F(AddressListTest, ExpandAliases) {
  EXPECT_EQ(expand_aliases("anything, at all"), "anything, at all");  // no aliases at all
  alias("team", "joe, Bob Smith <bob@x>");
  alias("all", "team, ann");
  alias("empty", "");
  struct Case {
    const char* list;
    const char* want;
  } cases[] = {
      {"team", "joe, Bob Smith <bob@x>"},
      {"all, zed", "joe, Bob Smith <bob@x>, ann, zed"},
      // At the top the bare address is the key, so a named alias still expands.
      {"The Team <team>", "joe, Bob Smith <bob@x>"},
      {"nosuch", "nosuch"},
      {"empty", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_aliases(c.list), std::optional<std::string>(c.want)) << c.list;
  EXPECT_EQ(expand_aliases(""), std::nullopt);
}

TEST_F(AddressListTest, ExpansionFailures) {
  alias("loop", "loop");
  testing::internal::CaptureStdout();
  EXPECT_EQ(expand_aliases("loop"), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "alias references too many addresses!\n");
  // The depth counter starts afresh after a failure.
  alias("two", "one");
  EXPECT_EQ(expand_aliases("two"), "one");

  std::string big;
  for (int i = 0; i < 40; ++i) big += "someone" + std::to_string(i) + "@example.org, ";
  alias("big", big);
  testing::internal::CaptureStdout();
  EXPECT_EQ(expand_aliases("big"), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "address length too long.\n");
}

TEST_F(AddressListTest, RedundantAddresses) {
  struct Case {
    const char* to;
    const char* cc;
    const char* want_to;
    const char* want_cc;
  } cases[] = {
      {"a@x, Al <A@X>, b", "x!a, c, B", "a@x, b", "c"},
      // Repeats within Cc stay, unless To is empty: then only the first Cc is remembered.
      {"a", "c, d, c, d", "a", "c, d, c, d"},
      {"", "c, d, c, d", "", "c, d, d"},
      // Quoted local parts are told apart by all they hold.
      {"\"|a <x\", \"|b <y\"", "", "\"|a <x\", \"|b <y\"", ""},
  };
  for (const Case& c : cases) {
    std::string to = c.to, cc = c.cc;
    rm_redundant_addrs(to, cc);
    EXPECT_EQ(to, c.want_to) << c.to << " / " << c.cc;
    EXPECT_EQ(cc, c.want_cc) << c.to << " / " << c.cc;
  }
}

TEST_F(AddressListTest, OptimizeRoute) {
  set_variable("hostname", std::string("H"));
  set_variable("known_hosts", std::string("kh"));
  struct Case {
    const char* list;
    const char* route;  // nullptr: none
    const char* want;
  } cases[] = {
      {"a!H!b!user", nullptr, "b!user"},            // the local host and all before it go
      {"x!a!y!a!user", nullptr, "x!a!user"},        // a loop between two visits goes
      {"p!kh!q!user", nullptr, "kh!q!user"},        // a known host is reached directly
      {"a!h!b!user", nullptr, "b!user"},            // host names in any case
      {"x!A!y!a!user", nullptr, "x!A!user"},
      {"p!KH!q!user", nullptr, "KH!q!user"},
      {"b!user (Bob)", nullptr, "b!user (Bob)"},    // unchanged: kept as written
      {"Bob <H!b!user>", nullptr, "b!user (Bob)"},
      {"user@b", "gw", "gw!b!user"},
      {"local", "gw", "gw!local"},
      {"local", nullptr, "local"},
  };
  for (const Case& c : cases) {
    std::string list = c.list;
    std::optional<std::string> route;
    if (c.route) route = c.route;
    optimize_route(list, kMaxExpansion, route);
    EXPECT_EQ(list, c.want) << c.list;
  }
}

TEST_F(AddressListTest, OptimizeRouteWithDomainRoute) {
  set_variable("domain_route", std::string("smart"));
  std::string list = "a!b.com!c!user, x.uucp!user";
  optimize_route(list, kMaxExpansion, std::nullopt);
  EXPECT_EQ(list, "smart!b.com!c!user, x.uucp!user");
}

TEST_F(AddressListTest, OptimizeRouteReportsWhatIsLost) {
  std::string list = "aaaa!u1, bbbb!u2, cccc!u3";
  testing::internal::CaptureStdout();
  optimize_route(list, 20, std::string("gw"));
  EXPECT_EQ(list, "gw!aaaa!u1");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: address list truncated!\nLost addresses: gw!bbbb!u2, cccc!u3\n");
}

TEST_F(AddressListTest, RouteAddresses) {
  struct Case {
    const char* to;
    const char* cc;
    std::optional<std::string> route;
    const char* want_to;
    const char* want_cc;
  } cases[] = {
      {"a@b", "c", std::nullopt, "a@b", "c"},
      {"a@b, d", "c!e", std::string("gw"), "gw!b!a, gw!d", "gw!c!e"},
      // An empty route: the others follow the first address's path.
      {"relay!hub!ann, bob", "cat@x", std::string(), "relay!hub!ann, relay!hub!bob", "relay!hub!x!cat"},
      {"ann, bob", "", std::string(), "ann, bob", ""},
  };
  for (const Case& c : cases) {
    std::string to = c.to, cc = c.cc;
    route_addresses(to, cc, c.route);
    EXPECT_EQ(to, c.want_to) << c.to;
    EXPECT_EQ(cc, c.want_cc) << c.to;
  }
}

TEST_F(AddressListTest, WrapList) {
  EXPECT_EQ(wrap_list("a,b ,  c", 80), "a, b, c");
  EXPECT_EQ(wrap_list("aaaaaaaaaa, bbbbbbbbbb, cccccccccc", 30), "aaaaaaaaaa, bbbbbbbbbb,\n\tcccccccccc");
  EXPECT_EQ(wrap_list("", 80), "");
}

// What a hostile From, Reply-To or Cc can hold, and what a reply may make of it: no bare
// address that the delivery path would take for a file, folder, command or option, and
// nothing that splits into other addresses when the list is read again.
TEST_F(AddressListTest, AddressesFromMailAreMadeInert) {
  struct Case {
    const char* from_mail;
    const char* want;
  } cases[] = {
      {"|cmd", "\"|cmd\""},
      // A pipe recipient is one command line up to the comma: one inert address.
      {"|rm -rf ~, b@x", "\"|rm -rf ~\", b@x"},
      {"\"|rm -rf ~\"", "\"|rm -rf ~\""},
      {"/etc/x", "\"/etc/x\""},
      {"~/x", "\"~/x\""},
      {"~user/x", "\"~user/x\""},
      {"+folder", "\"+folder\""},
      {"\\x", "\"\\\\x\""},
      {"c:/x", "\"c:/x\""},
      {"-oQ/tmp", "\"-oQ/tmp\""},
      {"-oQ/tmp@x.org", "\"-oQ/tmp\"@x.org"},
      {"|cmd@x.org", "\"|cmd\"@x.org"},
      {"Evil <|cmd>", "Evil <\"|cmd\">"},
      {"|Evil <a@x>", "\"|Evil\" <a@x>"},
      {"\"a b\"@x", "\"a b\"@x"},
      {"\"Doe, Jane\" <j@x>, k@y", "\"Doe, Jane\" <j@x>, k@y"},
      {"a@x (A, B)", "a@x (A, B)"},
      {"a@evil|host", "\"a@evil|host\""},
      {"gw!\"a@evil|host\"", "gw!\"a@evil|host\""},
      {"a@x\nBcc: b@y", "a@x, \"Bcc:\", b@y"},
      {"ann@x.org, host!bob", "ann@x.org, host!bob"},
      {"ann@[10.0.0.1]", "ann@[10.0.0.1]"},
      {"\"Al\" x>y", "\"x>y\""},  // in angle brackets the ">" would end the address
      {"(c) junk <a@x>", "\"(c) junk\" <a@x>"},  // a name that is not only a comment
      // Encoded words stay outside quotes, where readers decode them.
      {"=?ISO-8859-1?Q?J=FCrgen?= <j@x>", "=?ISO-8859-1?Q?J=FCrgen?= <j@x>"},
      {"=?UTF-8?B?SsO8?= =?UTF-8?Q?rgen?= <j@x>", "=?UTF-8?B?SsO8?= =?UTF-8?Q?rgen?= <j@x>"},
      {"\"=?UTF-8?Q?a,b?=\" <j@x>", "\"=?UTF-8?Q?a,b?=\" <j@x>"},
      {"=?UTF-8?Q?a?= junk <j@x>", "\"=?UTF-8?Q?a?= junk\" <j@x>"},
  };
  for (const Case& c : cases) {
    std::string got = inert_addrs(c.from_mail);
    EXPECT_EQ(got, c.want) << c.from_mail;
    // Read again, the list gives the same addresses, and none is a file, pipe or option.
    EXPECT_EQ(inert_addrs(got), got) << c.from_mail;
    for (const AddressEntry& a : split_addrs(got)) {
      ASSERT_FALSE(a.bare.empty()) << got;
      EXPECT_EQ(std::string("|/~+\\-").find(a.bare[0]), std::string::npos) << got;
      EXPECT_EQ(std::string("|/~+\\-").find(a.text[0]), std::string::npos) << got;
    }
    EXPECT_EQ(strip_addrs(got).find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace zelk
