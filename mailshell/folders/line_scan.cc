#include "mailshell/folders/line_scan.h"

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <cstdio>

#include "mailshell/base/dates.h"
#include "platform/fs.h"

namespace zelk {

namespace {

constexpr size_t kReadBlock = 1 << 20;

#ifdef __SSE2__
const bool kWideScan = [] {
  __builtin_cpu_init();  // this runs among the static constructors, maybe before the library's
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}();

// From s, sixty-four bytes at a time, while no line begins with "F" and no line grows to
// a piece: counts the lines it passes into *n and moves *line to the start of the line
// under way. Returns where the caller's finer scan goes on; that leaves at least the
// bytes that a "From " test at *line may look at.
__attribute__((target("avx2,popcnt"))) const char* plain_chunks_avx2(const char* s, const char* e,
                                                                     const char** line, int* n) {
  const __m256i nl = _mm256_set1_epi8('\n');
  const __m256i f = _mm256_set1_epi8('F');
  const char* l = *line;
  int count = 0;
  for (; e - s >= 64 + 5; s += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 33));
    const __m256i na = _mm256_cmpeq_epi8(a, nl);
    const __m256i nb = _mm256_cmpeq_epi8(b, nl);
    const __m256i cand = _mm256_or_si256(_mm256_and_si256(na, _mm256_cmpeq_epi8(a1, f)),
                                         _mm256_and_si256(nb, _mm256_cmpeq_epi8(b1, f)));
    if (!_mm256_testz_si256(cand, cand)) break;
    const uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(na)) |
                          static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(nb))) << 32;
    if (mask == 0) {
      if (s + 64 - l >= static_cast<std::ptrdiff_t>(kLinePiece)) break;
      continue;
    }
    if (s + __builtin_ctzll(mask) - l + 1 > static_cast<std::ptrdiff_t>(kLinePiece)) break;
    count += __builtin_popcountll(mask);
    l = s + 64 - __builtin_clzll(mask);
  }
  *line = l;
  *n += count;
  return s;
}
#endif

const char* date_of(const char* p, size_t n) { return parse_separator_date(std::string_view(p, n)); }

}  // namespace

bool is_msg_separator(const char* line, size_t len, std::string* date) {
  if (len < 5 || std::memcmp(line, "From ", 5) != 0) return false;
  size_t i = 5;
  while (i < len && is_blank(line[i])) ++i;
  while (i < len && !is_blank(line[i])) ++i;
  if (i >= len) return false;
  const char* d = date_of(line + i + 1, len - i - 1);
  if (!d) return false;
  if (date) *date = d;
  return true;
}

LineReader::LineReader(int fd) : fd_(fd), buf_(new char[kReadBlock]) {}

bool LineReader::seek(int64_t pos) {
  if (pos >= buf_pos_ && pos <= buf_pos_ + static_cast<int64_t>(len_)) {
    start_ = static_cast<size_t>(pos - buf_pos_);
  } else {
    if (platform::seek_fd(fd_, pos, SEEK_SET) < 0) return false;
    buf_pos_ = pos;
    start_ = len_ = 0;
    eof_ = false;
  }
  // Going back within the block (after a look-ahead) may land inside a long line; where
  // a load is told to begin is taken for the start of a line.
  at_line_start_ = start_ == 0 || buf_[start_ - 1] == '\n';
  return true;
}

bool LineReader::stops_run(const char* l, const char* e) const {
  size_t avail = static_cast<size_t>(e - l);
  return avail < 5 ? !eof_ : (l[0] == 'F' && std::memcmp(l, "From ", 5) == 0);
}

void LineReader::body_run(const char** data, size_t* len, int* lines) {
  const char* b = buf_.get() + start_;
  const char* e = buf_.get() + len_;
  const char* line = b;  // start of the line under test
  int n = 0;
  if (line < e && !stops_run(line, e)) {
#ifdef __SSE2__
    const char* s = b;
    // Whole stretches where no line starts with "F" and none is long go by in chunks;
    // a chunk with a candidate is taken line by line below.
    if (kWideScan) s = plain_chunks_avx2(s, e, &line, &n);
    if (line >= e || stops_run(line, e)) goto done;
    // Lines are short: finding their ends sixteen bytes at a time beats a call per line.
    {
      const __m128i nl = _mm_set1_epi8('\n');
      for (; s + 16 <= e; s += 16) {
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), nl)));
        while (mask) {
          const char* end = s + __builtin_ctz(mask);
          mask &= mask - 1;
          if (static_cast<size_t>(end - line) + 1 > kLinePiece) goto done;
          line = end + 1;
          ++n;
          if (line >= e || stops_run(line, e)) goto done;
        }
        if (static_cast<size_t>(s + 16 - line) >= kLinePiece) goto done;
      }
    }
#endif
    while (line < e) {
      size_t avail = static_cast<size_t>(e - line);
      const void* end = std::memchr(line, '\n', avail < kLinePiece ? avail : kLinePiece);
      if (!end) break;
      line = static_cast<const char*>(end) + 1;
      ++n;
      if (line < e && stops_run(line, e)) break;
    }
  }
#ifdef __SSE2__
done:
#endif
  *data = b;
  *len = static_cast<size_t>(line - b);
  *lines = n;
  start_ += *len;
  if (*len > 0) at_line_start_ = true;  // a run ends after a newline
}

void LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_.get(), buf_.get() + start_, len_ - start_);
    buf_pos_ += static_cast<int64_t>(start_);
    len_ -= start_;
    start_ = 0;
  }
  while (len_ < kReadBlock) {
    ssize_t got = platform::read_some(fd_, buf_.get() + len_, kReadBlock - len_, nullptr);
    if (got < 0) error_ = true;
    if (got <= 0) {
      eof_ = true;
      return;
    }
    len_ += static_cast<size_t>(got);
    // One block per refill is enough; a short read is not the end of the file.
    if (len_ >= kLinePiece) return;
  }
}

}  // namespace zelk
