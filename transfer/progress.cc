/*
 * Keeps one terminal line up to date while a file moves, using a single file-wide state that start
 * fills, update refreshes and end closes. Updates record the byte count each time but redraw only
 * after kRedrawMs. Without a preceding start that switched the state on, update and end do
 * nothing.
 */
#include "transfer/progress.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "transfer/callup.h"

namespace trask {
namespace {

// Often enough to look alive, rarely enough to cost nothing on a fast line.
constexpr int64_t kRedrawMs = 500;

struct Progress {
  bool on = false;
  std::string name;
  int64_t total = -1, bytes = 0;
  int64_t started_ms = 0, drawn_ms = 0;
  size_t width = 0;  // of the text last drawn, so a shorter one covers it
};
Progress p;

void draw(int64_t now_ms) {
  std::string text = progress_text(p.name, p.bytes, p.total, (now_ms - p.started_ms) / 1000.0);
  size_t width = text.size();
  // Trailing blanks wipe what a longer earlier text left behind, since the carriage return erases
  // nothing.
  if (width < p.width) text.append(p.width - width, ' ');
  p.width = width;
  std::fputs(("\r" + text).c_str(), stdout);
  std::fflush(stdout);
  p.drawn_ms = now_ms;
}

}  // namespace

std::string progress_text(const std::string& name, int64_t bytes, int64_t total, double seconds) {
  char buf[256];
  double rate = seconds > 0 ? bytes / seconds : 0;
  std::string size = total >= 0 ? std::to_string(bytes) + "/" + std::to_string(total) : std::to_string(bytes);
  std::string left = "";
  if (total >= 0 && rate > 0) {
    // Adding 0.5 rounds to whole seconds: 3840 of 3840000 bytes after 1 s leaves 3836160 / 3840 =
    // 999 s, shown as 16:39.
    long long s = static_cast<long long>((total - bytes) / rate + 0.5);
    std::snprintf(buf, sizeof buf, ", %lld:%02lld left", s / 60, s % 60);
    left = buf;
  }
  std::snprintf(buf, sizeof buf, "%.60s %s bytes, %.1f kB/s%s", name.c_str(), size.c_str(), rate / 1000, left.c_str());
  return buf;
}

void progress_start(const std::string& name, int64_t total) {
  // Must run before p is overwritten, so that an unfinished line gets its last figures and
  // newline.
  progress_end();
  if (!calling_role || !platform::is_terminal(1)) return;
  int64_t now = platform::clock().monotonic_ms();
  p = Progress{true, name, total, 0, now, 0, 0};
  draw(now);
}

void progress_update(int64_t bytes) {
  if (!p.on) return;
  p.bytes = bytes;
  int64_t now = platform::clock().monotonic_ms();
  if (now - p.drawn_ms >= kRedrawMs) draw(now);
}

void progress_end() {
  if (!p.on) return;
  // Drawn regardless of the redraw interval, so the final byte count shows even if the last update
  // was skipped.
  draw(platform::clock().monotonic_ms());
  std::fputs("\n", stdout);
  std::fflush(stdout);
  p.on = false;
}

}  // namespace trask
