#ifndef MAILSHELL_BASE_MSG_TABLE_H_
#define MAILSHELL_BASE_MSG_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The message table of the open folder: where each message lies in the working copy and
/// its flags and dates. The folder loader fills it; every reading command works on it.
namespace zelk {

inline constexpr uint32_t PRINTED = 0x10;
inline constexpr uint32_t DELETE = 0x80;
inline constexpr uint32_t OLD = 0x100;
inline constexpr uint32_t UNREAD = 0x200;
inline constexpr uint32_t UPDATE_STATUS = 0x400;
inline constexpr uint32_t PRESERVE = 0x4000;
inline constexpr uint32_t FORWARD = 0x8000;
inline constexpr uint32_t REPLIED = 0x10000;
inline constexpr uint32_t SAVED = 0x40000;

/// The date held by a message that has no usable date at all.
inline constexpr const char* NO_DATE = "0000000000XXX";

/// A date in the internal form, kept inside the record: two heap blocks a message would
/// cost more than the record itself in a large folder. It holds every form parse_date
/// makes: up to 20 characters of seconds (a sign and 19 digits), the weekday and a zone
/// of at most 7.
class DateText {
 public:
  static constexpr size_t kMax = 30;

  DateText() = default;
  DateText& operator=(std::string_view text) {
    len_ = static_cast<uint8_t>(text.size() < kMax ? text.size() : kMax);
    if (len_ > 0) std::memcpy(text_, text.data(), len_);  // an empty view may hold no pointer
    return *this;
  }
  DateText& operator=(const char* text) { return *this = std::string_view(text); }
  DateText& operator=(const std::string& text) { return *this = std::string_view(text); }

  std::string_view view() const { return std::string_view(text_, len_); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  void clear() { *this = std::string_view(); }

  friend bool operator==(const DateText& a, const DateText& b) { return a.view() == b.view(); }
  friend bool operator==(const DateText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const DateText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const DateText& a, const char* b) { return a.view() == b; }

 private:
  char text_[kMax] = {};
  uint8_t len_ = 0;
};
std::ostream& operator<<(std::ostream& os, const DateText& d);

/// One message of the open folder. Fields are ordered so that a record takes 88 bytes
/// with its dates: tables of a million messages are expected.
struct Msg {
  uint32_t m_flags = 0;
  int32_t m_lines = 0;   // lines, in pieces of at most 511 bytes, separator line included
  int64_t m_offset = 0;  // separator line's offset in the working copy (the folder when read-only)
  int64_t m_size = 0;
  // Bytes of the separator and header lines as loaded (at most 65535), 0 when not
  // known: how much a header lookup reads first, never where it stops.
  uint16_t m_head = 0;
  DateText m_date_recv;
  DateText m_date_sent;
};
static_assert(sizeof(Msg) == 88);

/// The records in blocks of a fixed size, indexed like a vector. Growing never copies
/// the table, so a load's peak memory is the table itself and not two copies of it, and
/// a record stays where it is while the table grows.
class MsgTable {
  static constexpr size_t kShift = 12;
  static constexpr size_t kBlock = size_t{1} << kShift;

 public:
  template <typename Table, typename T>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Msg;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    Iter() = default;
    Iter(Table* t, size_t i) : t_(t), i_(i) {}
    T& operator*() const { return (*t_)[i_]; }
    T* operator->() const { return &(*t_)[i_]; }
    T& operator[](difference_type d) const { return (*t_)[i_ + static_cast<size_t>(d)]; }
    Iter& operator++() { ++i_; return *this; }
    Iter operator++(int) { Iter o = *this; ++i_; return o; }
    Iter& operator--() { --i_; return *this; }
    Iter operator--(int) { Iter o = *this; --i_; return o; }
    Iter& operator+=(difference_type d) { i_ += static_cast<size_t>(d); return *this; }
    Iter& operator-=(difference_type d) { i_ -= static_cast<size_t>(d); return *this; }
    friend Iter operator+(Iter a, difference_type d) { return a += d; }
    friend Iter operator+(difference_type d, Iter a) { return a += d; }
    friend Iter operator-(Iter a, difference_type d) { return a -= d; }
    friend difference_type operator-(const Iter& a, const Iter& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const Iter& a, const Iter& b) { return a.i_ <=> b.i_; }

   private:
    Table* t_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = Iter<MsgTable, Msg>;
  using const_iterator = Iter<const MsgTable, const Msg>;

  explicit MsgTable(size_t n = 0) { resize(n); }
  MsgTable(const MsgTable& o) { *this = o; }
  MsgTable& operator=(const MsgTable& o);

  Msg& operator[](size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  const Msg& operator[](size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  size_t size() const { return size_; }
  /// New records are empty ones, as with a vector.
  void resize(size_t n);
  void assign(size_t n, const Msg& m);
  void clear() { resize(0); }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  std::vector<std::unique_ptr<Msg[]>> blocks_;
  size_t size_ = 0;
};

/// The table grows with the folder up to this many records; past it the loader warns,
/// drops the rest and makes the folder read-only. Tests lower it.
extern int msg_table_limit;
inline constexpr int kDefaultMsgTableLimit = 1000000;

/// msg[0 .. msg_cnt-1] are messages; msg[msg_cnt] holds the resume offset for new mail.
extern MsgTable msg;
extern int msg_cnt;
extern int current_msg;
extern int newest_msg;

}  // namespace zelk

#endif  // MAILSHELL_BASE_MSG_TABLE_H_
