// trask: calls remote systems or answers a call, moves the queued files both ways and
// then runs the execute files it received.
#include "sitecfg/site_config.h"
#include "transfer/roles.h"

namespace {

int saved_argc;
char** saved_argv;

int body() {
  int status = trask::parse_options(saved_argc, saved_argv);
  return status == 0 ? trask::trask_run() : status;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = sitecfg::site_startup(); status != 0) return status;
  saved_argc = argc;
  saved_argv = argv;
  // The log and the work scan are relative to the spool directory: without it, nothing runs.
  return sitecfg::run_in_spool_directory(body);
}
