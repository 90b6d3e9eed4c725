// trask: calls remote systems or answers a call, moves the queued files both ways and
// then runs the execute files it received.
#include <string>

#include "platform/fs.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/roles.h"

int main(int argc, char** argv) {
  if (int status = sitecfg::site_startup(); status != 0) return status;
  std::string start_dir = platform::current_directory();
  sitecfg::change_directory(sitecfg::site_string("spooldir"));
  int status = trask::parse_options(argc, argv);
  if (status == 0) status = trask::trask_run();
  platform::change_dir(start_dir, nullptr);
  return status;
}
