#ifndef MAILSHELL_BASE_GLOB_FLAGS_H_
#define MAILSHELL_BASE_GLOB_FLAGS_H_

#include <atomic>
#include <cstdint>

/// The process state word of zelk. Start-up sets most bits; any module may test them.
namespace zelk {

inline constexpr uint32_t DO_UPDATE = 0x1;
inline constexpr uint32_t REV_VIDEO = 0x2;
inline constexpr uint32_t CONT_PRNT = 0x4;
inline constexpr uint32_t DO_SHELL = 0x8;
inline constexpr uint32_t DO_PIPE = 0x10;
inline constexpr uint32_t IS_PIPE = 0x20;
inline constexpr uint32_t IGN_SIGS = 0x40;
inline constexpr uint32_t IGN_BANG = 0x80;
inline constexpr uint32_t ECHO_FLAG = 0x100;
inline constexpr uint32_t IS_GETTING = 0x200;
inline constexpr uint32_t PRE_CURSES = 0x400;
inline constexpr uint32_t READ_ONLY = 0x800;
inline constexpr uint32_t REDIRECT = 0x1000;
inline constexpr uint32_t WAS_INTR = 0x2000;
inline constexpr uint32_t WARNING = 0x4000;
inline constexpr uint32_t NEW_MAIL = 0x8000;
inline constexpr uint32_t CNTD_CMD = 0x10000;
inline constexpr uint32_t IS_SENDING = 0x20000;
inline constexpr uint32_t MIL_TIME = 0x80000;
inline constexpr uint32_t DATE_RECV = 0x100000;
inline constexpr uint32_t IN_MACRO = 0x200000;
inline constexpr uint32_t LINE_MACRO = 0x400000;
inline constexpr uint32_t QUOTE_MACRO = 0x800000;

/// Atomic because the signal handlers set and test bits of it: a bit turned on by the
/// main code and one turned on by a handler in between must both stand.
using FlagWord = std::atomic<uint32_t>;
static_assert(FlagWord::is_always_lock_free, "signal handlers may only touch lock-free atomics");
extern FlagWord glob_flags;
/// zelk's debug level, 0 to 9 (option -d and the debug command); the handlers read it.
extern std::atomic<int> debug;
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers may only touch lock-free atomics");

inline bool ison(uint32_t word, uint32_t bits) { return (word & bits) != 0; }
inline bool isoff(uint32_t word, uint32_t bits) { return (word & bits) == 0; }
inline void turnon(uint32_t& word, uint32_t bits) { word |= bits; }
inline void turnoff(uint32_t& word, uint32_t bits) { word &= ~bits; }
inline void turnon(FlagWord& word, uint32_t bits) { word.fetch_or(bits); }
inline void turnoff(FlagWord& word, uint32_t bits) { word.fetch_and(~bits); }

/// Turns bits of glob_flags on for a scope (IGN_SIGS around a load or a write, DO_PIPE
/// around a backquote) and at its end turns off exactly those it turned on: a bit that
/// was on before stays on, and whatever else changed meanwhile stands.
class FlagScope {
 public:
  explicit FlagScope(uint32_t bits) : set_here_(bits & ~glob_flags.fetch_or(bits)) {}
  ~FlagScope() { end(); }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  /// Ends the scope early (a step that must run with the bits off again).
  void end() {
    turnoff(glob_flags, set_here_);
    set_here_ = 0;
  }

 private:
  uint32_t set_here_;
};

/// Puts `bits` of glob_flags back as they were when it was made, whatever the scope did
/// to them, and leaves every other bit as the scope left it: for an evaluation inside a
/// command (a backquote, a command line run as text) whose own pipe and interrupt bits
/// must not leak out, while a deletion's DO_UPDATE made meanwhile stands.
class FlagRestore {
 public:
  explicit FlagRestore(uint32_t bits) : bits_(bits), saved_(glob_flags & bits) {}
  ~FlagRestore() {
    uint32_t now = glob_flags.load();
    // One exchange, so that a bit a signal handler sets meanwhile is not lost.
    while (!glob_flags.compare_exchange_weak(now, (now & ~bits_) | saved_)) {
    }
  }
  FlagRestore(const FlagRestore&) = delete;
  FlagRestore& operator=(const FlagRestore&) = delete;

 private:
  uint32_t bits_;
  uint32_t saved_;
};

}  // namespace zelk

#endif  // MAILSHELL_BASE_GLOB_FLAGS_H_
