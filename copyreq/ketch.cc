#include "copyreq/ketch.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/dirscan.h"
#include "platform/fs.h"
#include "platform/unique.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"

namespace copyreq {

namespace {

// The longest request line trask reads from a work file.
constexpr size_t kWorkLineMax = 133;
const char kUsage[] =
    "Usage: ketch [-n] sourcefile host![destfile]\n"
    "       ketch -l         (list the queue)\n"
    "       ketch -r job     (remove one of your jobs)\n";

int usage() {
  fputs(kUsage, stderr);
  return 1;
}

// Host names become part of spool names, so only the characters such names are made of.
bool valid_host(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// The destination is a word of the work file's request line: a blank would shift the
// fields and a newline would add a request of its own.
bool valid_destination(const std::string& dest) {
  if (dest.empty()) return false;
  for (unsigned char c : dest)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

// Copies the whole source; false when reading or writing fails part way.
bool copy_stream(FILE* in, FILE* out, bool* read_failed) {
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
    if (fwrite(buf, 1, n, out) != n) return false;
  }
  if (ferror(in)) {
    *read_failed = true;
    return false;
  }
  return fflush(out) == 0;
}

}  // namespace

std::string destination_from_source(const std::string& source) {
  size_t sep = source.find_last_of("/\\");
  if (sep != std::string::npos) return source.substr(sep + 1);
  if (source.size() >= 2 && source[1] == ':' && isalpha(static_cast<unsigned char>(source[0])))
    return source.substr(2);
  return source;
}

namespace {

// What the command line asks for: the file, and the host and name it goes to.
struct Request {
  std::string source, host, dest;
  platform::UniqueFile in;
};

// The operands, the source opened and the target checked; 0 when all is well, else the
// exit status (after the message).
int read_request(const std::vector<std::string>& args, Request* r) {
  size_t first = 0;
  int as_is = 0;
  while (first < args.size() && args[first] == "-n") {
    ++as_is;
    ++first;
  }
  if (as_is) sitecfg::spool_names_as_is = true;
  if (args.size() - first != 2) return usage();
  r->source = args[first];
  const std::string& target = args[first + 1];
  r->in.reset(sitecfg::open_when_free(r->source, "r", "b"));
  if (!r->in) {
    fprintf(stderr, "ketch: can't open %s\n", r->source.c_str());
    return 2;
  }
  size_t bang = target.find('!');
  if (bang == std::string::npos) return usage();
  // The request goes to the host the user named: a user who types host! expects the
  // file to reach that host, not the mail server.
  r->host = target.substr(0, bang);
  r->dest = target.substr(bang + 1);
  if (r->dest.empty()) r->dest = destination_from_source(r->source);
  if (!valid_host(r->host)) {
    fprintf(stderr, "ketch: bad host name \"%s\"\n", r->host.c_str());
    return 1;
  }
  if (!valid_destination(r->dest)) {
    fprintf(stderr, "ketch: bad destination name \"%s\"\n", r->dest.c_str());
    return 1;
  }
  return 0;
}

// The spool names of one request and its data file, created new.
struct Queued {
  std::string dname, cname, dlocal, clocal;
  platform::UniqueFile data;
};

// Names that fold onto files already queued take a further number instead of
// replacing them.
bool create_data_file(const std::string& host, Queued* q) {
  long seq = sitecfg::run_sequence;
  for (int tries = 0; tries < 20 && !q->data; ++tries) {
    if (tries > 0) {
      seq = sitecfg::getseq();
      if (seq <= 0) break;
    }
    q->dname = sitecfg::spool_name('D', host, seq);
    q->cname = sitecfg::spool_name('C', host, seq);
    q->dlocal = sitecfg::spool_to_local_name(q->dname);
    q->clocal = sitecfg::spool_to_local_name(q->cname);
    if (platform::file_exists(q->clocal)) continue;
    q->data.reset(sitecfg::create_site_file(q->dlocal, "b"));
    if (!q->data && errno != EEXIST) break;
  }
  return q->data != nullptr;
}

// The work file appears only once the data file it names is complete; a data file that
// no work file will ever send does not stay. Returns the exit status.
int queue_request(Request& r, Queued& q) {
  bool read_failed = false;
  bool copied = copy_stream(r.in.get(), q.data.get(), &read_failed);
  r.in.reset();
  copied = platform::close_stream(q.data) == 0 && copied;
  if (!copied) {
    platform::remove_file(q.dlocal, nullptr);
    if (read_failed)
      fprintf(stderr, "ketch: can't read %s\n", r.source.c_str());
    else
      fprintf(stderr, "ketch: can't create %s\n", q.dlocal.c_str());
    return 2;
  }
  std::string line = "S " + q.dname + " ~/" + r.dest + " " + sitecfg::site_string("mailbox") + " - " + q.dname +
                     " 0644 uucp\n";
  std::string err;
  if (line.size() - 1 > kWorkLineMax) {
    // trask stops at a request it would have to cut; it could never be sent.
    platform::remove_file(q.dlocal, nullptr);
    fprintf(stderr, "ketch: request for %s too long\n", r.dest.c_str());
    return 1;
  }
  if (!sitecfg::publish_file(q.clocal, line, &err)) {
    platform::remove_file(q.dlocal, nullptr);
    fprintf(stderr, "ketch: can't create %s\n", q.clocal.c_str());
    return 2;
  }
  return 0;
}

// A job of the queue: a work file and the requests it holds.
struct Job {
  std::string name;  // the work file's local name, which names the job
  int64_t since = 0;
  struct Send {
    std::string host, data, dest, user;
    int64_t bytes = -1;  // of the data file, -1 when it is gone
  };
  std::vector<Send> sends;
};

// The host of a data file's spool name ("D.beta0001"): what comes between the kind and
// the four digits of the sequence number.
std::string host_of(const std::string& spool) {
  return spool.size() > 6 ? spool.substr(2, spool.size() - 6) : std::string();
}

bool read_job(const std::string& name, Job* job) {
  std::vector<std::vector<std::string>> lines;
  if (!sitecfg::read_word_lines(name, &lines)) return false;
  job->name = name;
  job->since = platform::stat_or_missing(name).mtime;
  for (const std::vector<std::string>& w : lines) {
    if (w.size() < 4 || w[0] != "S") continue;
    platform::FileInfo d = platform::stat_or_missing(sitecfg::spool_to_local_name(w[1]));
    job->sends.push_back({host_of(w[1]), w[1], w[2], w[3], d.exists ? d.size : -1});
  }
  return true;
}

bool is_work_file_name(const std::string& n) { return n.rfind("c_", 0) == 0 || n.rfind("C_", 0) == 0; }

std::vector<std::string> work_files() {
  std::vector<std::string> names, jobs;
  platform::list_regular_files(".", &names, nullptr);
  for (const std::string& n : names)
    if (is_work_file_name(n)) jobs.push_back(n);
  std::sort(jobs.begin(), jobs.end());
  return jobs;
}

int list_queue() {
  for (const std::string& n : work_files()) {
    Job job;
    if (!read_job(n, &job)) continue;
    struct tm tm;
    sitecfg::site_local_time(job.since, &tm);
    char since[32];
    strftime(since, sizeof since, "%Y-%m-%d %H:%M", &tm);
    for (const Job::Send& s : job.sends) {
      std::string bytes = s.bytes < 0 ? "gone" : std::to_string(s.bytes);
      printf("%-14s %-8s %s %10s %s!%s (%s)\n", job.name.c_str(), s.host.c_str(), since, bytes.c_str(), s.host.c_str(),
             s.dest.c_str(), s.user.c_str());
    }
  }
  return 0;
}

// Only a work file of the spool directory whose every request is the caller's; its data
// files go with it, and nothing else.
int remove_job(const std::string& name) {
  Job job;
  bool is_job = name.find('/') == std::string::npos && is_work_file_name(name) && read_job(name, &job);
  if (!is_job) {
    fprintf(stderr, "ketch: no job %s\n", name.c_str());
    return 2;
  }
  std::string me = sitecfg::site_string("mailbox");
  for (const Job::Send& s : job.sends) {
    if (s.user != me) {
      fprintf(stderr, "ketch: job %s is not yours\n", name.c_str());
      return 1;
    }
  }
  for (const Job::Send& s : job.sends) platform::remove_file(sitecfg::spool_to_local_name(s.data), nullptr);
  platform::remove_file(name, nullptr);
  printf("removed %s\n", name.c_str());
  return 0;
}

// -l and -r work in the spool directory and come back.
int queue_command(const std::vector<std::string>& args) {
  std::string start_dir = platform::current_directory();
  if (sitecfg::change_directory(sitecfg::site_string("spooldir")) != 0) {
    fprintf(stderr, "ketch: can't open %s\n", sitecfg::site_string("spooldir").c_str());
    return 2;
  }
  int status = args[0] == "-l" ? list_queue() : remove_job(args[1]);
  platform::change_dir(start_dir, nullptr);
  return status;
}

}  // namespace

int ketch(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  if ((args[0] == "-l" && args.size() == 1) || (args[0] == "-r" && args.size() == 2)) return queue_command(args);
  sitecfg::debuglevel = 1;
  Request r;
  if (int status = read_request(args, &r)) return status;

  std::string start_dir = platform::current_directory();
  std::string spooldir = sitecfg::site_string("spooldir");
  if (sitecfg::change_directory(spooldir) != 0) {
    fprintf(stderr, "ketch: can't create %s\n", spooldir.c_str());
    return 2;
  }
  Queued q;
  int status = 2;
  if (!create_data_file(r.host, &q))
    fprintf(stderr, "ketch: can't create %s\n", q.dlocal.c_str());
  else
    status = queue_request(r, q);
  platform::change_dir(start_dir, nullptr);
  return status;
}

int ketch_main(int argc, char** argv) {
  if (int rc = sitecfg::site_startup()) return rc;
  std::vector<std::string> args(argv + 1, argv + argc);
  return ketch(args);
}

}  // namespace copyreq
