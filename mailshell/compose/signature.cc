/*
 * Appends a signature, and after it a fortune, to the end of a letter's stream. sign_letter is the
 * way in; signature_choice settles which signature the recipients get, and the first character of
 * that value decides whether it is a variable, literal text, a command or a file. An alternate
 * signature or a fortune can be tied to a list of the user's, and match_recipients then checks
 * that every recipient fits some entry of it. The steps share the one stream, so they seek to its
 * end before writing and flush afterwards.
 */
#include "mailshell/compose/signature.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "mailshell/base/addresses.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/compose/letter_files.h"
#include "mailshell/compose/tilde.h"
#include "platform/process.h"

namespace zelk {
namespace {

// What /bin/sh says of a command it cannot find or run.
constexpr int kNotFound = 127;
constexpr int kNotRunnable = 126;

bool same_text(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal is given no end for b. The casts matter for bytes
  // above 127: tolower is undefined for negative values other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The words of a recipient text or an address list: split at blanks, tabs and commas
// outside double quotes, so that a quoted local part stays one word.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!quoted && (c == ' ' || c == '\t' || c == ',')) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
      continue;
    }
    // A backslash inside quotes takes the next character with it, so an escaped quote does not end
    // the quoted part: "a\" b"@h stays one word.
    if (c == '\\' && quoted && i + 1 < text.size()) {
      word += c;
      c = text[++i];
    } else if (c == '"') {
      quoted = !quoted;
    }
    word += c;
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The hosts of a bang path in order, without the user: a!b!bob gives a and b. Text without a !
// gives none, and so does !bob, where nothing stands before the last one.
std::vector<std::string> hosts_of(const std::string& path) {
  std::vector<std::string> hosts;
  size_t last = path.rfind('!');
  size_t b = 0;
  while (last != std::string::npos && b < last) {
    size_t e = path.find('!', b);
    hosts.push_back(path.substr(b, e - b));
    b = e + 1;
  }
  return hosts;
}

// With a path, @uni looks at the host nearest the user and accepts it or a subdomain:
// gate!cs.uni!bob matches, gate!myuni!bob does not, since no dot stands before the tail. An entry
// !host accepts that host anywhere on the path, *bob that user at any host, and * alone the user's
// own login name. The * forms compare with case, the others without it.
bool entry_matches(const std::string& recipient, const std::string& entry) {
  size_t bang = recipient.rfind('!');
  if (bang != std::string::npos) {
    std::vector<std::string> hosts = hosts_of(recipient);
    std::string user = recipient.substr(bang + 1);
    if (entry[0] == '@') {
      std::string dom = entry.substr(1);
      const std::string& host = hosts.empty() ? recipient : hosts.back();
      return same_text(host, dom) ||
             (host.size() > dom.size() && host[host.size() - dom.size() - 1] == '.' &&
              same_text(std::string_view(host).substr(host.size() - dom.size()), dom));
    }
    if (entry[0] == '!')
      return std::any_of(hosts.begin(), hosts.end(),
                         [&](const std::string& h) { return same_text(h, entry.substr(1)); });
    if (entry[0] == '*') return user == (entry.size() == 1 ? login_name : entry.substr(1));
    return same_text(recipient, entry);
  }
  if (entry[0] == '!')
    return std::any_of(host_names.begin(), host_names.end(),
                       [&](const std::string& h) { return same_text(h, entry.substr(1)); });
  if (entry[0] == '*') return recipient == (entry.size() == 1 ? login_name : entry.substr(1));
  return same_text(recipient, entry);
}

bool quiet_about(const char* what) { return var_lists_word("quiet", what); }

// An address list of the user's (autosign2, fortunates) as bare addresses; nullopt when
// its alias expansion fails.
std::optional<std::string> bare_list(const std::string& list) {
  std::optional<std::string> expanded = expand_aliases(list);
  if (!expanded) return std::nullopt;
  return strip_addrs(*expanded);
}

// Appends the output of `command` to the letter; reports the lines unless `quiet`.
void append_command_output(const std::string& command, std::FILE* letter, bool quiet) {
  std::FILE* out = pipe_open(command, "r");
  if (!out) {
    error("%s", visible(command).c_str());
    return;
  }
  std::fseek(letter, 0, SEEK_END);
  int lines = 0;
  {
    FlagScope holding(IGN_SIGS);
    char buf[512];
    // A line over 511 characters arrives in pieces and is counted at the piece that holds its
    // newline, so the total stays a count of lines.
    while (std::fgets(buf, sizeof buf, out)) {
      std::fputs(buf, letter);
      size_t len = std::strlen(buf);
      if (len > 0 && buf[len - 1] == '\n') ++lines;
      else if (std::feof(out)) {
        std::fputc('\n', letter);
        ++lines;
      }
    }
  }
  std::fflush(letter);
  int status = pipe_close(out);
  if (!quiet) print("added %d line%s\n", lines, lines == 1 ? "" : "s");
  // Reported even when quiet; any other failure status is passed over, and what the command
  // printed stays in the letter.
  if (status == kNotFound || status == kNotRunnable)
    print("%s: cannot be run (status %d)\n", visible(command).c_str(), status);
}

// A signature file without a final newline would have the fortune join its last line.
void end_last_line(std::FILE* letter) {
  std::fflush(letter);
  // On an empty letter there is no last byte to step back to, and the seek fails. The seek after
  // fgetc is needed as well: C requires one between reading and writing on the same stream.
  if (std::fseek(letter, -1, SEEK_END) != 0) return;
  int last = std::fgetc(letter);
  std::fseek(letter, 0, SEEK_END);
  if (last != '\n') std::fputc('\n', letter);
  std::fflush(letter);
}

// Which signature applies to these recipients. nullopt: no signature at all.
std::optional<std::string> signature_choice(const std::string& recipients, bool& alternate) {
  alternate = false;
  // With autosign2 as "bob: ~/alt", a letter to bob alone gets ~/alt; with carol added it falls
  // through to autosign. No colon, or nothing before it, means everybody. "bob:" with nothing
  // after it means no signature at all for bob, not the usual one.
  std::optional<std::string> alt = get_variable("autosign2");
  if (alt && !alt->empty()) {
    size_t colon = alt->find(':');
    if (colon == std::string::npos) {
      alternate = true;
      return *alt;
    }
    std::string who = alt->substr(0, colon);
    who.erase(0, who.find_first_not_of(' '));
    bool applies = who.empty();
    if (!applies) {
      std::optional<std::string> list = bare_list(who);
      applies = list && match_recipients(recipients, *list, nullptr);
    }
    if (applies) {
      std::string choice = alt->substr(colon + 1);
      size_t b = choice.find_first_not_of(" \t");
      if (b == std::string::npos) return std::nullopt;
      alternate = true;
      return choice.substr(b);
    }
  }
  if (var_nonempty("autosign")) return *get_variable("autosign");
  std::optional<std::string> home = get_variable("home");
  return (home && !home->empty() ? *home : std::string("/tmp")) + "/" + kSignatureFile;
}

void sign(const std::string& recipients, std::FILE* letter) {
  bool quiet = quiet_about("autosign");
  bool alternate = false;
  std::optional<std::string> chosen = signature_choice(recipients, alternate);
  if (!chosen || chosen->empty()) return;
  if (!quiet) print(alternate ? "Using alternate signature... " : "Signing letter... ");
  std::fseek(letter, 0, SEEK_END);
  std::fputc('\n', letter);
  const std::string& s = *chosen;
  auto write_text = [&](std::string_view text) {
    std::fputs((unescaped(text) + "\n").c_str(), letter);
    std::fflush(letter);
    if (!quiet) print("\n");
  };
  switch (s[0]) {
    case '$': {
      std::optional<std::string> value = get_variable(s.substr(1));
      if (!value) {
        print("(%s isn't set -- letter not signed)\n", s.c_str());
        return;
      }
      write_text(*value);
      return;
    }
    case '\\':
      // The backslash starts an escape of the text, so it is kept for unescaped to read, unlike
      // the other markers.
      write_text(s);
      return;
    case '[': {
      size_t close = s.find(']');
      write_text(std::string_view(s).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      return;
    }
    case '|':
    case '!': {
      std::string command = s.substr(1);
      // With alice and carol, |cmd runs as cmd 'alice' 'carol'. The quoting keeps address text
      // from being read as shell syntax.
      for (const std::string& r : words_of(recipients)) command += " " + platform::shell_quote(r);
      append_command_output(command, letter, quiet);
      return;
    }
    default:
      std::fputs("-- \n", letter);
      std::fflush(letter);
      letter_file_copy(s, letter, "r");
      end_last_line(letter);
  }
}

void add_fortune(const std::string& recipients, std::FILE* letter) {
  bool quiet = quiet_about("fortune");
  if (var_set("fortunates")) {
    std::optional<std::string> lucky = bare_list(*get_variable("fortunates"));
    if (!lucky) return;
    std::string unmatched;
    if (!match_recipients(recipients, *lucky, &unmatched)) {
      if (!quiet) {
        print("\"fortunates\" does not contain \"%s\".\n", visible(unmatched).c_str());
        print("No fortune added.\n");
      }
      return;
    }
  }
  if (!quiet) print("You may be fortunate... ");
  append_command_output(fortune_command(), letter, quiet);
}

}  // namespace

std::string fortune_command() {
  std::optional<std::string> f = get_variable("fortune");
  // A path of its own, drive-letter forms included, names the whole command.
  if (f && !f->empty() && ((*f)[0] == '/' || (*f)[0] == '\\' ||
                           (f->size() > 2 && (*f)[1] == ':' && ((*f)[2] == '/' || (*f)[2] == '\\'))))
    return *f;
  // An option such as -l replaces the -s; a value that is neither a path nor an option gives the
  // plain -s form, as an unset variable does.
  return std::string(kFortuneProgram) + " " + (f && !f->empty() && (*f)[0] == '-' ? *f : "-s");
}

bool match_recipients(const std::string& recipients, const std::string& list, std::string* unmatched) {
  std::vector<std::string> entries = words_of(list);
  for (std::string& e : entries)
    if (e[0] != '!' && e[0] != '@') e = bang_path(e);
  // people[i] is the converted form of written[i]; the two stay in step so that the caller can be
  // given the address as it was written.
  std::vector<std::string> written = words_of(recipients);
  std::vector<std::string> people;
  for (const std::string& r : written) people.push_back(bang_path(r));
  if (debug >= 1) {
    print("\nlist1 = ");
    for (const std::string& r : people) print("%s ", r.c_str());
    print("\nlist2 = ");
    for (const std::string& e : entries) print("%s ", e.c_str());
    print("\n");
  }
  for (size_t i = 0; i < people.size(); ++i) {
    const std::string& r = people[i];
    bool found = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return entry_matches(r, e); });
    if (!found) {
      if (unmatched) *unmatched = written[i];
      return false;
    }
  }
  // Reached with no recipients too, so an empty text matches; sign_letter turns blank recipients
  // away before it comes to that.
  return true;
}

void sign_letter(const std::string& recipients, uint32_t flags, std::FILE* letter) {
  size_t b = recipients.find_first_not_of(" \t");
  if (b == std::string::npos || !letter) return;
  std::string who = recipients.substr(b);
  if (flags & SIGN) sign(who, letter);
  if (flags & DO_FORTUNE) add_fortune(who, letter);
}

}  // namespace zelk
