// Configuration files come from users: any bytes must leave the table in a sane state.
#include <cstdint>
#include <cstdio>

#include "sitecfg/log.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"

// Parses the input as a configuration file into the shared table, then traps on any value over 79
// characters or whose local name holds a slash or is a dot entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "w");
  sitecfg::set_log_stream(sink);
  // The table outlives each call, so an earlier input's values must go first.
  for (sitecfg::SiteParam* p = sitecfg::site_params; p->keyword; ++p) p->value.reset();
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  sitecfg::read_config_file(f, size % 2 == 0);
  fclose(f);
  for (sitecfg::SiteParam* p = sitecfg::site_params; p->keyword; ++p) {
    if (p->value && p->value->size() > 79) __builtin_trap();
    if (p->value) {
      // Sizes 0 to 3 already pair this flag both ways with the parser's.
      std::string local = sitecfg::spool_to_local_name(*p->value, size % 3 == 0);
      if (local.find('/') != std::string::npos || local == "." || local == "..") __builtin_trap();
    }
  }
  return 0;
}
