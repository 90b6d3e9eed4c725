#include "transfer/delivery.h"

#include <errno.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/dot_lock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"

namespace trask {

using sitecfg::log_message;

const char* mailbox_mode = "a";

namespace {

const char kBanner[] = "VORIV/mdrop 1.097a";
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Forwarding lines that lead in a circle would otherwise never end.
const int kMaxForwardings = 8;
// The receiving side reads execute-file lines of at most 511 characters, so "C rmail"
// and the list must fit in that rather than in the list's own 512.
const size_t kRemoteListMax = 511 - 7;

std::string temp_copy;    // the letter after the header pass, for every recipient
int temp_fd = -1;         // read through this, never by name: tempdir may be shared
std::string letter_from;  // the system that delivered the letter, when one did
bool failed_for_good;     // the last sendone failed in a way no retry can change

// Reads one whole line (with its newline, when it has one); false at the end.
bool read_line(FILE* f, std::string* line) {
  static char* buf = nullptr;
  static size_t cap = 0;
  ssize_t n = getline(&buf, &cap, f);
  if (n <= 0) {
    line->clear();
    return false;
  }
  line->assign(buf, static_cast<size_t>(n));
  return true;
}

bool only_blanks(const std::string& line) {
  size_t end = line.size();
  if (end && line[end - 1] == '\n') --end;
  if (end == 0) return false;  // an empty line simply ends the header part
  for (size_t i = 0; i < end; ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

// The header pass: a line of blanks that ends the header part gets the empty line
// before it that a folder needs there.
struct HeaderPass {
  bool in_header = true;
  void apply(const std::string& line, std::string* out) {
    if (in_header) {
      if (line == "\n" || line.empty()) {
        in_header = false;
      } else if (line.find(':') == std::string::npos && only_blanks(line)) {
        out->push_back('\n');
        in_header = false;
      }
    }
    out->append(line);
  }
};

void drop_temp_copy() {
  platform::close_fd(temp_fd);
  temp_fd = -1;
  platform::remove_file(temp_copy, nullptr);
}

bool is_remote(const std::string& address) { return address.find_first_of("!@") != std::string::npos; }

bool same_name(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Mail that reaches this site addressed to this site ("here!user", "user@here" or
// "user@here.domain") is for a local user; queueing it for the mail server again would
// send it back and forth between the two sites.
std::string strip_this_site(const std::string& address) {
  std::string node = sitecfg::site_string("nodename");
  std::string domain = sitecfg::site_string("domain");
  if (node.empty()) return address;
  size_t bang = address.find('!');
  if (bang != std::string::npos && same_name(address.substr(0, bang), node)) {
    std::string rest = address.substr(bang + 1);
    return rest.empty() ? address : rest;
  }
  size_t at = address.rfind('@');
  if (at != std::string::npos && at > 0 && bang == std::string::npos) {
    std::string host = address.substr(at + 1);
    std::string user = address.substr(0, at);
    if (user.find('@') == std::string::npos &&
        (same_name(host, node) || (!domain.empty() && same_name(host, node + "." + domain))))
      return user;
  }
  return address;
}

// "x@", "!bob", "@hosta", "hosta!": an address with an empty user or host part names no
// one, and the relay could only fail it later, out of sight of the sender's site.
bool well_formed_remote(const std::string& address) {
  size_t start = 0;
  for (;;) {
    size_t sep = address.find_first_of("!@", start);
    size_t end = sep == std::string::npos ? address.size() : sep;
    if (end == start) return false;
    if (sep == std::string::npos) return true;
    start = sep + 1;
  }
}

// A recipient becomes a word of an execute file or part of a path: nothing that could
// split it or add a line.
bool plain_word(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

// Copies the letter held in `from_fd` (the temporary copy) into `out` in folder form;
// false on any read or write error.
bool write_letter(FILE* out, int from_fd, const std::string& target, int64_t when) {
  std::string nodename = sitecfg::site_string("nodename");
  const std::string date = mail_date_at(when);
  if (fprintf(out, "From uucp %s\n", separator_date_at(when).c_str()) < 0) return false;
  std::string from = letter_from.empty() ? std::string() : "from " + letter_from + " ";
  if (fprintf(out, "Received: %sby %s (%s) with UUCP; %s\n", from.c_str(), nodename.c_str(), kBanner,
              date.c_str()) < 0)
    return false;
  log_message(4, "sendone: copying tempfile (%s) to mailfile (%s)", temp_copy.c_str(), target.c_str());
  std::string line, pending;
  char buf[8192];
  int64_t off = 0;
  bool ok = true;
  auto put = [&](std::string& l) {
    if (sitecfg::debuglevel >= 19) log_message(19, "sendone data: %s", l.c_str());
    if (l.compare(0, 5, "From ") == 0) ok = fputc('>', out) != EOF;
    if (l.back() != '\n') {
      log_message(19, "sendone: eol = 0x%x", static_cast<unsigned char>(l.back()));
      l.push_back('\n');
    }
    ok = ok && fwrite(l.data(), 1, l.size(), out) == l.size();
  };
  for (;;) {
    ssize_t n = platform::read_at(from_fd, off, buf, sizeof buf, nullptr);
    if (n < 0) {
      log_message(0, "sendone: can't re-open %s", temp_copy.c_str());
      return false;
    }
    if (n == 0) break;
    off += n;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0, nl;
    while (ok && (nl = pending.find('\n', start)) != std::string::npos) {
      line = pending.substr(start, nl + 1 - start);
      put(line);
      start = nl + 1;
    }
    pending.erase(0, start);
    if (!ok) return false;
  }
  if (!pending.empty()) put(pending);
  return ok && fflush(out) == 0;
}

// Whether a file that a forwarding line names is a file of the user who wrote the line.
bool owned_by(const platform::FileInfo& info, bool known, uid_t owner, const std::string& path) {
  if (known && info.is_regular && info.uid == owner) return true;
  log_message(0, "sendone: %s is not a file of the mailbox's owner, not delivered", path.c_str());
  failed_for_good = true;
  return false;
}

// The distribution's mail programs write a mailbox only under its dot lock, taken
// before the fcntl lock as they do; it is waited for as open_when_free waits. Where
// none can be made (a directory nobody lets us write), the fcntl lock has to do alone.
bool dot_lock_when_free(const std::string& mailbox, platform::DotLock* dot) {
  return sitecfg::wait_while_busy([&] { return dot->try_take(mailbox, nullptr); });
}

// Appends under the mailbox's exclusive lock; a failed write leaves the mailbox as it was.
// With `owner`, the file must already exist and belong to that user: the file opened is
// checked, not its name, so no link swapped in meanwhile gets past.
int append_to_mailbox(const std::string& mailbox, const uid_t* owner = nullptr) {
  platform::DotLock dot;
  if (!dot_lock_when_free(mailbox, &dot)) {
    log_message(0, "sendone: cannot append to %s", mailbox.c_str());
    return 0;
  }
  FILE* out = sitecfg::open_when_free(mailbox, owner ? "u" : mailbox_mode, "t");
  if (!out) {
    log_message(0, "sendone: cannot append to %s", mailbox.c_str());
    return 0;
  }
  platform::FileInfo before;
  // Without the size it had, a failed append could not be taken back without harm.
  if (!platform::fstat_fd(fileno(out), &before, nullptr)) {
    fclose(out);
    log_message(0, "sendone: cannot append to %s", mailbox.c_str());
    return 0;
  }
  if (owner && !owned_by(before, true, *owner, mailbox)) {
    fclose(out);
    return 0;
  }
  log_message(5, "sendone: writing to mailfile");
  bool ok = write_letter(out, temp_fd, mailbox, platform::clock().now());
  // The distribution's readers take a "From " line for a separator only after an empty
  // line; a remote data file gets none, or every hop would add one to the letter.
  ok = ok && fputc('\n', out) != EOF && fflush(out) == 0;
  ok = ok && platform::fsync_fd(fileno(out), nullptr);
  if (!ok) {
    platform::truncate_fd(fileno(out), before.size, nullptr);
    log_message(0, "sendone: cannot append to %s", mailbox.c_str());
  }
  fclose(out);
  return ok ? 1 : 0;
}

struct Batch {
  long seq;
  std::string data_spool, xqt_spool, xqt_name, work_spool;
  std::string data_local, xqt_local, work_local;
};

Batch batch_names(long seq) {
  std::string server = sitecfg::site_string("mailserv");
  std::string node = sitecfg::site_string("nodename");
  std::string spooldir = sitecfg::site_string("spooldir");
  Batch b;
  b.seq = seq;
  b.data_spool = sitecfg::spool_name('D', server, seq);
  b.xqt_spool = sitecfg::spool_name('D', node, seq);
  b.xqt_name = sitecfg::spool_name('X', node, seq);
  b.work_spool = sitecfg::spool_name('C', server, seq);
  b.data_local = sitecfg::join_path(spooldir, sitecfg::spool_to_local_name(b.data_spool));
  b.xqt_local = sitecfg::join_path(spooldir, sitecfg::spool_to_local_name(b.xqt_spool));
  b.work_local = sitecfg::join_path(spooldir, sitecfg::spool_to_local_name(b.work_spool));
  return b;
}

// Every batch gets names of its own: the run's number while its names are free (the
// first batch of the run), otherwise further numbers until free names are found.
bool next_batch(Batch* b) {
  for (int tries = 0; tries < 20; ++tries) {
    long seq = tries == 0 ? sitecfg::run_sequence : sitecfg::getseq();
    if (seq <= 0) return false;
    *b = batch_names(seq);
    if (b->data_local != b->xqt_local && !platform::file_exists(b->data_local) &&
        !platform::file_exists(b->xqt_local) && !platform::file_exists(b->work_local))
      return true;
  }
  return false;
}

int queue_remote(const std::string& list, int from_fd) {
  Batch b;
  if (!next_batch(&b)) {
    log_message(0, "sendone: no free spool names for remote mail");
    return 0;
  }
  log_message(5, "sendone: hidfile=%s", b.data_local.c_str());
  FILE* out = sitecfg::create_site_file(b.data_local, "b");
  if (!out) {
    log_message(0, "sendone: cannot write to %s", b.data_local.c_str());
    return 0;
  }
  log_message(5, "sendone: writing to mailfile");
  bool ok = write_letter(out, from_fd, b.data_local, platform::clock().now());
  ok = (fclose(out) == 0) && ok;
  if (!ok) {
    platform::remove_file(b.data_local, nullptr);
    log_message(0, "sendone: cannot write to %s", b.data_local.c_str());
    return 0;
  }
  std::string mailbox = sitecfg::site_string("mailbox");
  std::string node = sitecfg::site_string("nodename");
  char text[2048];
  snprintf(text, sizeof text, "U %s %s\nF %s\nI %s\nC rmail %s\n", mailbox.c_str(), node.c_str(),
           b.xqt_spool.c_str(), b.xqt_spool.c_str(), list.c_str());
  FILE* x = sitecfg::create_site_file(b.xqt_local, "b");
  ok = x && fputs(text, x) >= 0;
  ok = x && (fclose(x) == 0) && ok;
  if (!ok) {
    platform::remove_file(b.xqt_local, nullptr);
    platform::remove_file(b.data_local, nullptr);
    log_message(0, "sendone: cannot open X file %s", b.xqt_local.c_str());
    return 0;
  }
  std::string work;
  snprintf(text, sizeof text, "S %s %s %s - %s 0666 uucp\n", b.data_spool.c_str(), b.xqt_spool.c_str(),
           mailbox.c_str(), b.data_spool.c_str());
  work += text;
  snprintf(text, sizeof text, "S %s %s %s - %s 0666 uucp\n", b.xqt_spool.c_str(), b.xqt_name.c_str(),
           mailbox.c_str(), b.xqt_spool.c_str());
  work += text;
  // The work file comes last and appears whole, so a call never sends half a batch.
  std::string err;
  if (!sitecfg::publish_file(b.work_local, work, &err)) {
    platform::remove_file(b.xqt_local, nullptr);
    platform::remove_file(b.data_local, nullptr);
    log_message(0, "sendone: cannot open C file %s", b.work_local.c_str());
    return 0;
  }
  return 1;
}

// Mail for a name is delivered here when a mailbox (or its forwarding line) exists for
// it, when it is this site's own mailbox, or when the name is a user of this system.
bool is_local_user(const std::string& name, const std::string& mailbox) {
  return platform::stat_or_missing(mailbox).exists || name == sitecfg::site_string("mailbox") ||
         platform::user_exists(name);
}

// `forwarder` is the owner of the mailbox whose forwarding line named `address`.
int sendone_hop(const std::string& address, bool remote, int hops, const uid_t* forwarder) {
  if (remote) return queue_remote(address, temp_fd);
  bool from_forward = forwarder != nullptr;
  std::string mailbox;
  if (from_forward && address[0] == '|') {
    log_message(0, "sendone: forwarding to a program (%s) is not done", address.c_str());
    failed_for_good = true;
    return 0;
  }
  // The delivery account may write where the user who asked may not: a file named by a
  // forwarding line must be one of that user's own.
  const uid_t* owner = nullptr;
  if (from_forward && address.find('/') != std::string::npos) {
    mailbox = address;
    owner = forwarder;
  } else if (!from_forward && address.find_first_of("/\\") != std::string::npos) {
    log_message(0, "sendone: recipient \"%s\" names a path, not a mailbox", address.c_str());
    return 0;
  } else {
    mailbox = sitecfg::join_path(sitecfg::site_string("maildir"), address);
    if (!is_local_user(address, mailbox)) {
      log_message(0, "sendone: no local user \"%s\", not delivered", address.c_str());
      failed_for_good = true;
      return 0;
    }
  }
  log_message(5, "sendone: hidfile=%s", mailbox.c_str());
  log_message(5, "sendone: checking for forwarding");
  if (FILE* f = sitecfg::open_when_free(mailbox, "r", "t")) {
    std::string first;
    read_line(f, &first);
    platform::FileInfo box;
    bool owner_known = platform::fstat_fd(fileno(f), &box, nullptr);
    fclose(f);
    if (owner && !owned_by(box, owner_known, *owner, mailbox)) return 0;
    if (first.compare(0, 11, "Forward to ") == 0) {
      std::string target = first.substr(11);
      while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
      if (hops >= kMaxForwardings) {
        log_message(0, "sendone: more than %d forwardings at %s, not delivered", kMaxForwardings, mailbox.c_str());
        return 0;
      }
      if (!plain_word(target)) {
        log_message(0, "sendone: unusable forwarding line in %s", mailbox.c_str());
        return 0;
      }
      if (!owner_known) {
        log_message(0, "sendone: cannot append to %s", mailbox.c_str());
        return 0;
      }
      return sendone_hop(target, is_remote(target), hops + 1, &box.uid);
    }
  }
  return append_to_mailbox(mailbox, owner);
}

int create_temp_copy(std::string* name) {
  // A name of its own that nobody can guess, plant or hold locked in a shared tempdir.
  char prefix[32];
  snprintf(prefix, sizeof prefix, "%08ld.", sitecfg::run_sequence);
  std::string tempdir = sitecfg::site_string("tempdir");
  *name = sitecfg::join_path(tempdir, std::string(prefix) + "XXXXXX");
  int fd = platform::create_temp_file(tempdir, prefix, name, nullptr);
  if (fd < 0 && errno == ENOENT) {
    sitecfg::make_directory_path(tempdir);
    fd = platform::create_temp_file(tempdir, prefix, name, nullptr);
  }
  return fd;
}

// The header part of the run's letter, up to its empty line (or as much as a notice needs).
std::string letter_header() {
  std::string text;
  char buf[4096];
  ssize_t n;
  while (text.size() < 16384 && (n = platform::read_at(temp_fd, static_cast<int64_t>(text.size()), buf, sizeof buf, nullptr)) > 0)
    text.append(buf, static_cast<size_t>(n));
  if (!text.empty() && text[0] == '\n') return "";
  size_t end = text.find("\n\n");
  return end == std::string::npos ? text.substr(0, 16384) : text.substr(0, end + 1);
}

bool is_automatic(const std::string& header) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t nl = header.find('\n', pos);
    std::string line = header.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? header.size() : nl + 1;
    if (strncasecmp(line.c_str(), "Auto-Submitted:", 15) != 0) continue;
    std::vector<std::string> words;
    sitecfg::split_words(line.substr(15), &words);
    if (words.empty() || strcasecmp(words[0].c_str(), "no") != 0) return true;
  }
  return false;
}

// Tells the site a letter came from which of its recipients are no users here, as a
// letter to the user its execute file names (or the site's postmaster).
void return_to_sender(const MailOrigin& origin, const std::vector<std::string>& unknown) {
  std::string header = letter_header();
  // A notice about a notice could go back and forth between two sites for ever.
  if (origin.system.empty() || is_automatic(header)) return;
  std::string user = origin.user;
  if (!plain_word(user) || user.find_first_of("!@/\\") != std::string::npos) user = "postmaster";
  std::string to = origin.system + "!" + user;
  std::string node = sitecfg::site_string("nodename");
  std::string text = "From: MAILER-DAEMON@" + node + "\nTo: " + to +
                     "\nSubject: Returned mail: user unknown\nAuto-Submitted: auto-replied\n\n"
                     "The letter whose header follows was not delivered at " + node +
                     " to these recipients, who are no users there:\n\n";
  for (const std::string& u : unknown) text += "    " + u + "\n";
  text += "\n----- The header of the letter -----\n" + header;
  std::string name;
  int fd = create_temp_copy(&name);
  bool ok = fd >= 0 && platform::write_all(fd, text.data(), text.size(), nullptr);
  std::string saved_from = letter_from;
  letter_from.clear();
  ok = ok && queue_remote(to, fd);
  letter_from = saved_from;
  platform::close_fd(fd);
  if (fd >= 0) platform::remove_file(name, nullptr);
  if (ok)
    log_message(1, "mdrop: %d unknown recipient(s) reported to %s", static_cast<int>(unknown.size()), to.c_str());
  else
    log_message(0, "mdrop: cannot report unknown recipient(s) to %s", to.c_str());
}

}  // namespace

std::string header_pass(const std::string& letter) {
  HeaderPass pass;
  std::string out;
  size_t pos = 0;
  while (pos < letter.size()) {
    size_t nl = letter.find('\n', pos);
    size_t end = nl == std::string::npos ? letter.size() : nl + 1;
    pass.apply(letter.substr(pos, end - pos), &out);
    pos = end;
  }
  return out;
}

std::string mail_date_at(long long t) {
  struct tm tm;
  sitecfg::site_local_time(t, &tm);
  std::string zone;
  std::string tzname = sitecfg::site_string("tzname");
  if (!tzname.empty()) {
    zone = tzname.substr(0, 3);
  } else {
    int a = sitecfg::zone_offset < 0 ? -sitecfg::zone_offset : sitecfg::zone_offset;
    char z[16];
    snprintf(z, sizeof z, "%c%02d%02d", sitecfg::zone_offset < 0 ? '-' : '+', a / 60, a % 60);
    zone = z;
  }
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
           tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone.c_str());
  return buf;
}

std::string separator_date_at(long long t) {
  struct tm tm;
  sitecfg::site_local_time(t, &tm);
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return buf;
}

std::string mail_date() { return mail_date_at(platform::clock().now()); }

int sendone(const std::string& address, bool remote) { return sendone_hop(address, remote, 0, nullptr); }

int mdrop(const std::vector<std::string>& args, FILE* in, std::vector<std::string>* failed, const MailOrigin* origin) {
  int argc = static_cast<int>(args.size());
  if (sitecfg::debuglevel > 5) {
    std::string text = "mdrop: argc " + std::to_string(argc) + " ";
    for (const std::string& a : args) text += " \"" + a + "\"";
    text += "date=" + mail_date();
    log_message(5, "%s", text.c_str());
  }
  if (argc < 2) {
    // Nobody to deliver to is a failure, not a letter delivered to everybody named.
    log_message(0, "mdrop: no recipients, letter not delivered");
    return 1;
  }
  letter_from = origin ? origin->system : std::string();
  temp_fd = create_temp_copy(&temp_copy);
  if (temp_fd < 0) {
    fprintf(stderr, "mdrop: can't open %s\n", temp_copy.c_str());
    for (int i = 1; failed && i < argc; ++i) failed->push_back(args[i]);
    return 1;
  }
  log_message(5, "mdrop: opening %s", temp_copy.c_str());
  HeaderPass pass;
  std::string line, out;
  bool ok = true;
  while (ok && read_line(in, &line)) {
    out.clear();
    pass.apply(line, &out);
    ok = platform::write_all(temp_fd, out.data(), out.size(), nullptr);
  }
  if (ferror(in)) ok = false;
  if (!ok) {
    // Half a letter delivered would look like a whole one.
    drop_temp_copy();
    fprintf(stderr, "mdrop: can't open %s\n", temp_copy.c_str());
    for (int i = 1; failed && i < argc; ++i) failed->push_back(args[i]);
    return 1;
  }

  log_message(4, "mdrop: argc=%d", argc);
  int failures = 0;
  std::string list;
  std::vector<std::string> in_list, unknown;
  auto flush_list = [&] {
    if (list.empty()) return;
    if (!sendone(list.substr(1), true)) {
      ++failures;
      if (failed) failed->insert(failed->end(), in_list.begin(), in_list.end());
    }
    list.clear();
    in_list.clear();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = strip_this_site(args[i]);
    log_message(5, "mdrop: argv[%d]=%s", argc - i, a.c_str());
    if (!plain_word(a) || (is_remote(a) && !well_formed_remote(a))) {
      log_message(0, "mdrop: bad recipient \"%s\" not delivered", a.c_str());
      ++failures;
      continue;  // nothing a retry could change
    }
    if (is_remote(a)) {
      log_message(5, "mdrop: remote address");
      if (!list.empty() && list.size() + 1 + a.size() > kRemoteListMax) flush_list();
      list += " " + a;
      in_list.push_back(a);
    } else {
      log_message(5, "mdrop: calling sendone \"%s\"", a.c_str());
      failed_for_good = false;
      if (!sendone(a, false)) {
        ++failures;
        if (failed_for_good)
          unknown.push_back(a);
        else if (failed)
          failed->push_back(a);
      }
    }
  }
  flush_list();
  if (!unknown.empty() && origin) return_to_sender(*origin, unknown);
  drop_temp_copy();
  return failures;
}

int mdrop_main(int argc, char** argv) {
  if (int rc = sitecfg::site_startup()) return rc;
  std::vector<std::string> args = {"rmail"};
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    if (strcmp(argv[i], "-a") == 0) {
      mailbox_mode = "u";
    } else if (strcmp(argv[i], "-x") == 0 && i + 1 < argc) {
      sitecfg::debuglevel = atoi(argv[++i]);
    } else {
      break;
    }
  }
  // zelk separates the recipients it hands over with ", ".
  for (; i < argc; ++i) {
    std::string word = argv[i];
    size_t start = 0;
    while (start <= word.size()) {
      size_t comma = word.find(',', start);
      std::string part = word.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!part.empty()) args.push_back(part);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (args.size() < 2) {
    fputs("Usage: mdrop [-a] [-x debug] recipient...\n", stderr);
    return 1;
  }
  std::string logfile = sitecfg::join_path(sitecfg::site_string("spooldir"), "LOGFILE");
  sitecfg::make_directory_path(sitecfg::site_string("spooldir"));
  FILE* log = sitecfg::open_log_file(logfile);
  if (log) sitecfg::set_log_stream(log);
  else sitecfg::set_log_stream(stderr);
  int failures = mdrop(args, stdin);
  if (failures)
    fprintf(stderr, "mdrop: %d recipient(s) not delivered; see %s\n", failures, log ? logfile.c_str() : "above");
  sitecfg::set_log_stream(nullptr);
  if (log) fclose(log);
  return failures > 255 ? 255 : failures;
}

}  // namespace trask
