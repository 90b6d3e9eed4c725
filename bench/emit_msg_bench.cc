// The message copier on a working copy of many messages, next to a plain byte copy of
// the same file: the update and every save go through emit_msg, so it should stay close
// to the cost of copying the bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/reading/display.h"

namespace {

struct Copy {
  std::string dir;
  int64_t bytes = 0;
};

// 20,000 messages of 10 header lines and 30 body lines, laid out in a working copy.
const Copy& working_copy() {
  // The initializer runs on the first call only, so the cases share one file and one message
  // table. It also leaves the globals msg, msg_cnt and tempfp ready for emit_msg; a case that
  // changed them would change the ones after it.
  static Copy c = [] {
    Copy c;
    char tmpl[] = "/tmp/emit-bench-XXXXXX";
    c.dir = mkdtemp(tmpl);
    zelk::tempfile = c.dir + "/working";
    std::FILE* f = std::fopen(zelk::tempfile.c_str(), "w");
    const int count = 20000;
    // One default entry more than there are messages; msg_cnt below is set to count and leaves it
    // out.
    zelk::msg.assign(count + 1, zelk::Msg());
    for (int i = 0; i < count; ++i) {
      std::string m = "From user" + std::to_string(i) + "@example.com Tue Jan  2 10:00:00 1990\n";
      m += "Received: from relay.example.com by mail.example.org\n\tfor <tester@example.org>\n";
      m += "Message-Id: <" + std::to_string(i) + "@example.com>\nFrom: User <user@example.com>\n";
      m += "To: tester@example.org\nSubject: Subject " + std::to_string(i) + "\n";
      m += "Date: Tue, 2 Jan 1990 10:00:00 +0000\nStatus: RO\nX-Mailer: bench\n\n";
      for (int l = 0; l < 30; ++l) m += "body line " + std::to_string(l) + " of a message of ordinary length\n";
      // c.bytes is still the total of the messages before this one, so it is the offset where this
      // one starts. It may grow only after the offset is stored.
      zelk::msg[i].m_offset = c.bytes;
      zelk::msg[i].m_size = static_cast<int64_t>(m.size());
      // One separator, nine header lines (the folded Received takes two), one blank line and 30
      // body lines make 41. Change this number together with the text above.
      zelk::msg[i].m_lines = 41;
      zelk::msg[i].m_flags = zelk::OLD;
      std::fwrite(m.data(), 1, m.size(), f);
      c.bytes += static_cast<int64_t>(m.size());
    }
    std::fclose(f);
    zelk::msg_cnt = count;
    // Opened after the writer is closed, so that the buffered end of the file can be read too.
    zelk::tempfp = std::fopen(zelk::tempfile.c_str(), "r");
    return c;
  }();
  return c;
}

void BM_PlainCopy(benchmark::State& state) {
  const Copy& c = working_copy();
  std::FILE* out = std::fopen("/dev/null", "w");
  static char buf[65536];
  for (auto _ : state) {
    // Besides going back to the start, fseek clears the end-of-file mark that the last fread of
    // the previous round left on the shared stream.
    std::fseek(zelk::tempfp, 0, SEEK_SET);
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, zelk::tempfp)) > 0) std::fwrite(buf, 1, n, out);
  }
  std::fclose(out);
  state.SetBytesProcessed(state.iterations() * c.bytes);
}

void emit_all(benchmark::State& state, uint32_t flags) {
  const Copy& c = working_copy();
  std::FILE* out = std::fopen("/dev/null", "w");
  for (auto _ : state)
    for (int i = 0; i < zelk::msg_cnt; ++i) benchmark::DoNotOptimize(zelk::emit_msg(i, out, flags, nullptr));
  std::fclose(out);
  // The rate counts the bytes of the working copy, not those written, so a case that leaves
  // headers out can still be compared with the plain copy.
  state.SetBytesProcessed(state.iterations() * c.bytes);
}

void BM_EmitUpdateStatus(benchmark::State& state) { emit_all(state, zelk::UPDATE_STATUS); }

void BM_EmitFiltered(benchmark::State& state) {
  // ignore_list is global and outlasts this function, so it is filled before the timed loop and
  // cleared after it. Otherwise the cases that run later would filter as well.
  for (const char* h : {"received", "message-id", "x-mailer", "status", "date"})
    zelk::ignore_list.put(h, std::nullopt);
  emit_all(state, 0);
  zelk::ignore_list.clear();
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmitUpdateStatus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmitFiltered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
