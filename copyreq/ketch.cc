#include "copyreq/ketch.h"

#include <errno.h>

#include <cctype>
#include <cstdio>

#include "platform/fs.h"
#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"

namespace copyreq {

namespace {

// The longest request line trask reads from a work file.
constexpr size_t kWorkLineMax = 133;
const char kUsage[] = "Usage: ketch [-n] sourcefile host![destfile]\n";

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

int ketch(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  sitecfg::debuglevel = 1;
  std::string start_dir = platform::current_directory();

  size_t first = 0;
  int as_is = 0;
  while (first < args.size() && args[first] == "-n") {
    ++as_is;
    ++first;
  }
  if (as_is) sitecfg::spool_names_as_is = true;
  if (args.size() - first != 2) return usage();
  const std::string& source = args[first];
  const std::string& target = args[first + 1];

  FILE* in = sitecfg::open_when_free(source, "r", "b");
  if (!in) {
    fprintf(stderr, "ketch: can't open %s\n", source.c_str());
    return 2;
  }
  size_t bang = target.find('!');
  if (bang == std::string::npos) {
    fclose(in);
    return usage();
  }
  // The request goes to the host the user named: a user who types host! expects the
  // file to reach that host, not the mail server.
  std::string host = target.substr(0, bang);
  std::string dest = target.substr(bang + 1);
  if (dest.empty()) dest = destination_from_source(source);
  if (!valid_host(host)) {
    fclose(in);
    fprintf(stderr, "ketch: bad host name \"%s\"\n", host.c_str());
    return 1;
  }
  if (!valid_destination(dest)) {
    fclose(in);
    fprintf(stderr, "ketch: bad destination name \"%s\"\n", dest.c_str());
    return 1;
  }

  std::string spooldir = sitecfg::site_string("spooldir");
  if (sitecfg::change_directory(spooldir) != 0) {
    fclose(in);
    fprintf(stderr, "ketch: can't create %s\n", spooldir.c_str());
    return 2;
  }

  // Names that fold onto files already queued take a further number instead of
  // replacing them.
  long seq = sitecfg::run_sequence;
  std::string dname, cname, dlocal, clocal;
  FILE* data = nullptr;
  for (int tries = 0; tries < 20 && !data; ++tries) {
    if (tries > 0) {
      seq = sitecfg::getseq();
      if (seq <= 0) break;
    }
    dname = sitecfg::spool_name('D', host, seq);
    cname = sitecfg::spool_name('C', host, seq);
    dlocal = sitecfg::spool_to_local_name(dname);
    clocal = sitecfg::spool_to_local_name(cname);
    if (platform::file_exists(clocal)) continue;
    data = sitecfg::create_site_file(dlocal, "b");
    if (!data && errno != EEXIST) break;
  }
  if (!data) {
    fclose(in);
    fprintf(stderr, "ketch: can't create %s\n", dlocal.c_str());
    platform::change_dir(start_dir, nullptr);
    return 2;
  }

  bool read_failed = false;
  bool copied = copy_stream(in, data, &read_failed);
  fclose(in);
  copied = (fclose(data) == 0) && copied;
  int status = 0;
  if (!copied) {
    // A partial data file must not stay where a later work file could send it.
    platform::remove_file(dlocal, nullptr);
    if (read_failed)
      fprintf(stderr, "ketch: can't read %s\n", source.c_str());
    else
      fprintf(stderr, "ketch: can't create %s\n", dlocal.c_str());
    status = 2;
  } else {
    std::string line = "S " + dname + " ~/" + dest + " " + sitecfg::site_string("mailbox") + " - " + dname +
                       " 0644 uucp\n";
    // The work file appears only once the data file it names is complete.
    std::string err;
    if (line.size() - 1 > kWorkLineMax) {
      // trask stops at a request it would have to cut; it could never be sent.
      platform::remove_file(dlocal, nullptr);
      fprintf(stderr, "ketch: request for %s too long\n", dest.c_str());
      status = 1;
    } else if (!sitecfg::publish_file(clocal, line, &err)) {
      platform::remove_file(dlocal, nullptr);
      fprintf(stderr, "ketch: can't create %s\n", clocal.c_str());
      status = 2;
    }
  }
  platform::change_dir(start_dir, nullptr);
  return status;
}

int ketch_main(int argc, char** argv) {
  if (int rc = sitecfg::site_startup()) return rc;
  std::vector<std::string> args(argv + 1, argv + argc);
  return ketch(args);
}

}  // namespace copyreq
