#include "transfer/rexec.h"

#include <errno.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/workdir.h"
#include "sitecfg/log.h"
#include "sitecfg/ndir.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/delivery.h"
#include "transfer/received_files.h"

namespace trask {

using sitecfg::log_message;

namespace {

const size_t kLineMax = 511;
const size_t kNameMax = 59;  // I and O values: spool names are far shorter
int news_counter = 1;

std::string spooldir() { return sitecfg::site_string("spooldir"); }
std::string spool_path(const std::string& local) { return sitecfg::join_path(spooldir(), local); }

bool starts_nocase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

bool read_line(FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = getc(f)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  return c != EOF || !line->empty();
}

// Whether a local work file still lists the data file (it is queued to be sent).
bool listed_by_work_file(const std::string& local) {
  std::vector<std::string> names;
  sitecfg::DIR* d = sitecfg::opendir(spooldir());
  if (!d) return false;
  while (sitecfg::direct* e = sitecfg::readdir(d))
    if (starts_nocase(e->d_name, "c_") || starts_nocase(e->d_name, "c.")) names.push_back(e->d_name);
  sitecfg::closedir(d);
  for (const std::string& n : names) {
    FILE* f = fopen(spool_path(n).c_str(), "r");
    if (!f) continue;
    std::string line;
    std::vector<std::string> words;
    bool listed = false;
    while (!listed && read_line(f, &line)) {
      if (sitecfg::split_words(line, &words) >= 2 && words[0] == "S" &&
          strcasecmp(sitecfg::spool_to_local_name(words[1]).c_str(), local.c_str()) == 0)
        listed = true;
    }
    fclose(f);
    if (listed) return true;
  }
  return false;
}

// Replaces the execute file by one whose rmail line names only the recipients still to
// be served, so that the next pass does not deliver twice.
void keep_for_failed(const ReceivedFile& from, const std::vector<std::string>& lines,
                     const std::vector<std::string>& failed) {
  std::string path = spool_path(from.local);
  std::string text;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] == 'C') {
      text += "C rmail";
      for (const std::string& r : failed) text += " " + r;
      text += "\n";
    } else {
      text += l + "\n";
    }
  }
  std::string tmp, err;
  int fd = platform::create_temp_file(spooldir(), "tm_", &tmp, &err);
  if (fd < 0) return;
  bool ok = platform::write_all(fd, text.data(), text.size(), &err);
  platform::close_fd(fd);
  if (!ok || !platform::rename_file(tmp, path, &err)) {
    platform::remove_file(tmp, nullptr);
    return;
  }
  // A new file under the old name: it is still the one that system sent.
  record_received(from, nullptr);
}

}  // namespace

bool acceptable_data_file(const std::string& spool_name, const std::string& system, std::string* local,
                          std::string* why) {
  if (spool_name.compare(0, 2, "D.") != 0 || spool_name.find_first_of("/\\") != std::string::npos ||
      spool_name.size() > kNameMax) {
    *why = "is not a data file";
    return false;
  }
  // Found by the name it was sent under: it may have been kept under another.
  if (std::optional<ReceivedFile> r = find_received(system, spool_name)) {
    *local = r->local;
    return true;
  }
  *local = sitecfg::spool_to_local_name(spool_name);
  if (listed_by_work_file(*local)) {
    *why = "is queued to be sent";
    return false;
  }
  if (platform::stat_or_missing(spool_path(*local)).exists) {
    *why = "was not delivered by " + system;
    return false;
  }
  return true;
}

bool xscandir(std::string* name, const std::set<std::string>& skip) {
  std::string dir = spooldir();
  sitecfg::DIR* d = sitecfg::opendir(dir);
  if (!d) {
    log_message(0, "xscandir: couldn't opendir() %s", dir.c_str());
    return false;
  }
  log_message(5, "xscandir: \"%s\"", "x_");
  while (sitecfg::direct* e = sitecfg::readdir(d)) {
    log_message(10, " %s", e->d_name.c_str());
    // With -n a short name ("X.hb1") is kept as it came.
    bool execute = starts_nocase(e->d_name, "x_") || (sitecfg::spool_names_as_is && starts_nocase(e->d_name, "x."));
    if (execute && !skip.count(e->d_name)) {
      *name = e->d_name;
      log_message(5, "xscandir: matched");
      sitecfg::closedir(d);
      return true;
    }
  }
  log_message(5, "xscandir: not matched");
  sitecfg::closedir(d);
  return false;
}

int rnews(FILE* in) {
  std::string newsdir = sitecfg::site_string("newsdir");
  FILE* out = nullptr;
  std::string name;
  long now = static_cast<long>(platform::clock().now());
  // A batch of another run in the same second keeps its name; this one takes the next counter.
  for (int tries = 0; tries < 1000 && !out; ++tries) {
    char base[32];
    snprintf(base, sizeof base, "%08lX.%03d", static_cast<unsigned long>(now) & 0xffffffffUL, news_counter++);
    name = sitecfg::join_path(newsdir, base);
    if (tries == 0) log_message(6, "rnews: putting incoming news into %s", name.c_str());
    out = sitecfg::create_site_file(name, "b");
    if (!out && errno != EEXIST) break;
  }
  if (!out) {
    log_message(0, "rnews: can't open %s (%d)", name.c_str(), errno);
    return -1;
  }
  char buf[512];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  if (ferror(in)) ok = false;
  ok = (fclose(out) == 0) && ok;
  if (!ok) {
    platform::remove_file(name, nullptr);
    log_message(0, "rnews: can't open %s (%d)", name.c_str(), errno);
    return -1;
  }
  return 0;
}

int perform(const std::vector<std::string>& words, const std::string& command_line, const std::string& input,
            bool* retry) {
  if (retry) *retry = false;
  if (command_line.find_first_of("<>|&") != std::string::npos) {
    log_message(0, "perform: I/O redirection forbidden\n");
    return 1;
  }
  std::string commands = sitecfg::join_path(sitecfg::site_string("confdir"), "COMMANDS");
  FILE* f = sitecfg::open_when_free(commands, "r", "t");
  if (!f) {
    log_message(0, "perform: '%s' not found\n", commands.c_str());
    return 1;
  }
  const std::string& name = words.empty() ? std::string() : words[0];
  std::string line;
  bool allowed = false;
  while (!allowed && read_line(f, &line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    allowed = !name.empty() && line == name;
  }
  fclose(f);
  if (!allowed) {
    log_message(0, "perform: '%s' not allowed\n", name.c_str());
    return 1;
  }
  // The words run as they are: no shell sees them, so nothing in them can start another program.
  platform::RunSpec run;
  run.argv = words;
  run.stdin_path = input.empty() ? "/dev/null" : input;
  // A line that was this process's standard output is closed by now: the command's
  // output then goes nowhere, as trask's own does, instead of failing on a closed descriptor.
  if (!platform::descriptor_open(1)) run.stdout_path = "/dev/null";
  if (!platform::descriptor_open(2)) run.stderr_path = "/dev/null";
  std::string err;
  int status = platform::run_and_wait(run, &err);
  if (status != 0) {
    log_message(0, "perform: '%s' execution failure\n", name.c_str());
    if (retry) *retry = true;
    return 1;
  }
  return 0;
}

int shell(const std::string& command, const XqtFiles& files, ShellOutcome* outcome) {
  ShellOutcome local;
  ShellOutcome* out = outcome ? outcome : &local;
  std::string untouched = command.substr(0, 512);
  std::vector<std::string> words;
  sitecfg::split_words(command, &words);
  if (sitecfg::debuglevel >= 6)
    for (size_t i = 0; i < words.size(); ++i) log_message(6, "shell: argv[%d]=\"%s\"", static_cast<int>(i), words[i].c_str());
  const std::string& input = files.input;
  std::string input_path = "/dev/null";
  if (!input.empty()) {
    input_path = spool_path(files.input_local);
    if (!platform::stat_or_missing(input_path).is_regular) {
      // Without its input the command would read whatever standard input is; it waits instead.
      log_message(0, "shell: couldn't open %s (%s), errno=%d.", input.c_str(), files.input_local.c_str(), ENOENT);
      out->retry = true;
      return 0;
    }
  }
  int result;
  // No command at all is an external command of no name, which COMMANDS never lists.
  bool built_in = !words.empty() && (words[0] == "rmail" || words[0] == "rnews");
  if (built_in) {
    // Without an input line the command reads the console, which gives it nothing.
    FILE* in = input.empty() ? std::fopen("/dev/null", "rb") : sitecfg::open_site_file(input_path, "r", "b");
    if (!in) {
      int e = errno;
      log_message(0, "shell: couldn't open %s (%s), errno=%d.", input.c_str(), files.input_local.c_str(), e);
      out->retry = true;
      return 0;
    }
    if (words[0] == "rmail") {
      MailOrigin origin{files.system, files.user};
      result = mdrop(words, in, &out->failed, &origin);
      out->retry = !out->failed.empty();
    } else {
      result = rnews(in);
      out->retry = result != 0;
    }
    fclose(in);
  } else {
    if (sitecfg::debuglevel >= 6) log_message(6, "Run extrn: %s\n", untouched.c_str());
    result = perform(words, untouched, input.empty() ? "" : input_path, &out->retry);
  }
  return result == 0 ? 1 : 0;
}

int dcxqt() {
  int failed = 0;
  std::set<std::string> seen;
  std::string name;
  while (xscandir(&name, seen)) {
    seen.insert(name);
    std::string path = spool_path(name);
    FILE* f = sitecfg::open_site_file(path, "r", "b");
    if (!f) {
      // Most likely still busy; removing it could lose a letter, so a later pass tries again.
      log_message(0, "dcxqt: can't open %s, kept for the next run", name.c_str());
      failed = 1;
      continue;
    }
    log_message(2, "dcxqt: processing %s", name.c_str());
    std::string cmd, in, out, user, line, why;
    std::vector<std::string> lines;
    bool too_long = false;
    while (read_line(f, &line)) {
      log_message(8, "dcxqt: %s", line.c_str());
      lines.push_back(line);
      if (line.size() > kLineMax) too_long = true;
      std::string value = line.size() > 2 ? line.substr(2) : std::string();
      switch (line.empty() ? 0 : line[0]) {
        case 'C': cmd = value; break;
        case 'I': in = value; break;
        case 'O': out = value; break;
        case 'U': {
          std::vector<std::string> w;
          user = sitecfg::split_words(value, &w) > 0 ? w[0] : std::string();
          break;
        }
        default: break;
      }
    }
    fclose(f);
    bool refused = false;
    XqtFiles files;
    std::string out_local;
    std::optional<ReceivedFile> from = received_record(name);
    // Cutting an over-long value would name another file or drop recipients: refuse instead.
    if (too_long || in.size() > kNameMax || out.size() > kNameMax) {
      log_message(0, "dcxqt: %s has an over-long line, refused", name.c_str());
      refused = true;
    } else if (!from) {
      // Only what a remote sent runs here, and only on what that same remote sent.
      log_message(0, "dcxqt: %s was not received from any system, refused", name.c_str());
      refused = true;
    } else if (!in.empty() && !acceptable_data_file(in, from->system, &files.input_local, &why)) {
      log_message(0, "dcxqt: %s: input %s %s, refused", name.c_str(), in.c_str(), why.c_str());
      refused = true;
    } else if (!out.empty() && !acceptable_data_file(out, from->system, &out_local, &why)) {
      log_message(0, "dcxqt: %s: output %s %s, refused", name.c_str(), out.c_str(), why.c_str());
      refused = true;
    }
    if (refused) {
      failed = 1;
      remove_received(name);
      continue;
    }
    files.input = in;
    files.system = from->system;
    files.user = user;
    log_message(1, "xqt: %s", cmd.c_str());
    ShellOutcome outcome;
    if (shell(cmd, files, &outcome)) {
      if (!in.empty()) remove_received(files.input_local);
      if (!out.empty()) remove_received(out_local);
      remove_received(name);
      continue;
    }
    failed = 1;
    if (outcome.retry) {
      // The letter or batch stays with its execute file; the next pass tries again.
      if (!outcome.failed.empty()) keep_for_failed(*from, lines, outcome.failed);
      log_message(0, "dcxqt: %s kept for the next run", name.c_str());
    } else {
      remove_received(name);
    }
  }
  return failed;
}

}  // namespace trask
