/*
 * Checks how values are quoted for a settings file and the exact text that write_settings
 * produces. The first test is a table of values and their written forms. The second fills the
 * global lists, writes them to a temporary file and compares the whole text; the lists and the
 * login name are global, so it resets the variables first and puts the login name back after.
 */
#include "mailshell/core/init_files.h"
#include "mailshell/base/shell_words.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "mailshell/base/addresses.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"

namespace zelk {
namespace {

TEST(QuoteValue, FormsAsWritten) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"a b", "'a b'"},
      {"a\tb", "'a\tb'"},
      {"semi;colon", "'semi;colon'"},
      {"pi|pe", "'pi|pe'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      // Where the quote of the other kind would not read back, stretches are joined.
      {"both ' and \"", "'both '\"'\"' and \"'"},
      {"it's $5", "'it'\"'\"'s $5'"},
      {"it's \\!", "'it'\"'\"'s \\!'"},
      {"cost $5", "'cost $5'"},
      {"back\\slash", "'back\\slash'"},
      {"hash#", "'hash#'"},
      {"~tilde", "'~tilde'"},
      {"`date`", "'`date`'"},
      {"bang!", "bang!"},
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, quote_value(c.value)) << c.value;
  // words_value serves values that fill the rest of a line, so single blanks need no quotes, while
  // a double blank or a double quote gets the value quoted.
  EXPECT_EQ("ann, bob", words_value("ann, bob"));
  EXPECT_EQ("'two  blanks'", words_value("two  blanks"));
  EXPECT_EQ("'\"Ann A\" <ann@x>'", words_value("\"Ann A\" <ann@x>"));
}

TEST(WriteSettings, EverySectionInOrder) {
  reset_variables();
  std::string saved_login = login_name;
  // The alternate put below is "host!me" spelled backwards; with this login name its listing is
  // expected to be just "host ".
  login_name = "me";
  variable_list.put("cwd", "/somewhere");
  variable_list.put("crt", "30");
  variable_list.put("hold", std::nullopt);
  variable_list.put("prompt", "> ");
  variable_list.put("folder", "~/mail");
  variable_list.put("home_alone", "~");
  my_hdr_list.put("X-B:", "two");
  my_hdr_list.put("Organization:", "Example Inc");
  alias_list.put("team", "ann, bob");
  alternates = {"em!tsoh"};
  ignore_list.put("Received", std::nullopt);
  ignore_list.put("X-Odd", "v");
  cmd_alias_list.put("d", "delete; next");
  fkey_list.put("f1", "headers");

  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  write_settings(f);
  // A stream just written must be repositioned before it is read.
  std::rewind(f);
  std::string text;
  for (int c; (c = std::getc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  // cwd is absent because write_assignments skips it. Variables come out sorted by name, headers
  // in the order they were put, and a leading "~" stays unquoted.
  EXPECT_EQ(
      "#\n# basic variable settings\n#\n"
      "set crt=30\nset folder=~/mail\nset hold\nset home_alone=~\nset prompt='> '\n"
      "#\n# mail headers for outgoing mail\n#\n"
      "my_hdr X-B: two\nmy_hdr Organization: Example Inc\n"
      "#\n# aliases\n#\n"
      "alias team ann, bob\n"
      "alts host \n"
      "#\n# headers to ignore\n#\n"
      "ignore Received\nignore X-Odd=v\n"
      "#\n# command abbreviations\n#\n"
      "cmd d 'delete; next'\n"
      "#\n# command macros for function keys\n#\n"
      "fkey f1 headers\n",
      text);
  alternates.clear();
  login_name = saved_login;
  reset_variables();
}

}  // namespace
}  // namespace zelk
