/*
 * Computes "$5$" crypt texts with a SHA-256 of its own and checks passwords against them.
 * sha256_crypt mixes key and salt into a first digest, stretches both into byte strings of their
 * own lengths, runs the digest through thousands of rounds and writes it out in a 64-character
 * alphabet. password_matches repeats this with the stored hash as the setting and compares the two
 * texts.
 */
#include "sitecfg/password_hash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sitecfg {

namespace {

// An incremental hash: add collects bytes into 64-byte blocks and mixes in each full one. finish
// resets the state, which lets sha256_crypt use one object for all its digests.
class Sha256 {
 public:
  static constexpr size_t kSize = 32;
  Sha256() { reset(); }
  void reset() {
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(h_, kInit, sizeof h_);
    len_ = 0;
    used_ = 0;
  }
  void add(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    len_ += n;
    while (n > 0) {
      size_t take = 64 - used_ < n ? 64 - used_ : n;
      memcpy(buf_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == 64) {
        block(buf_);
        used_ = 0;
      }
    }
  }
  void add(const std::string& s) { add(s.data(), s.size()); }
  void finish(unsigned char out[kSize]) {
    // Taken before the padding, because add counts padding bytes in len_ as well. A 3-byte message
    // gets 0x80, 52 zeros up to offset 56 and the 8 length bytes; when 0x80 lands beyond offset
    // 56, the zeros fill that block and run on into the next.
    uint64_t bits = len_ * 8;
    unsigned char pad = 0x80;
    add(&pad, 1);
    unsigned char zero = 0;
    while (used_ != 56) add(&zero, 1);
    unsigned char lenbuf[8];
    for (int i = 0; i < 8; ++i) lenbuf[7 - i] = static_cast<unsigned char>(bits >> (8 * i));
    add(lenbuf, 8);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    reset();
  }

 private:
  static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void block(const unsigned char* p) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t{p[i * 4]} << 24) | (uint32_t{p[i * 4 + 1]} << 16) | (uint32_t{p[i * 4 + 2]} << 8) | p[i * 4 + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  uint32_t h_[8];
  uint64_t len_;
  unsigned char buf_[64];
  size_t used_;
};

const char kB64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Writes the lowest six bits first: bytes 0, 0, 1 with n = 4 give "/...", since index 1 is "/" and
// index 0 is ".".
void b64_from_24bit(unsigned b2, unsigned b1, unsigned b0, int n, std::string* out) {
  unsigned w = (b2 << 16) | (b1 << 8) | b0;
  while (n-- > 0) {
    out->push_back(kB64[w & 0x3f]);
    w >>= 6;
  }
}

}  // namespace

std::string sha256_crypt(const std::string& key, const std::string& setting) {
  if (setting.compare(0, 3, "$5$") != 0) return "";
  std::string rest = setting.substr(3);
  long rounds = 5000;
  bool custom_rounds = false;
  if (rest.compare(0, 7, "rounds=") == 0) {
    char* end;
    long n = strtol(rest.c_str() + 7, &end, 10);
    if (*end != '$') return "";
    // Clamped, not refused: "rounds=10" runs 1000 rounds, and the result names 1000.
    rounds = n < 1000 ? 1000 : (n > 999999999 ? 999999999 : n);
    custom_rounds = true;
    rest = end + 1;
  }
  // Stops at the next "$", so a whole stored hash serves as a setting and its digest part is
  // ignored.
  std::string salt = rest.substr(0, rest.find('$'));
  if (salt.size() > 16) salt.resize(16);

  const size_t kSize = Sha256::kSize;
  Sha256 ctx;
  unsigned char alt[kSize], tmp[kSize];
  ctx.add(key);
  ctx.add(salt);
  ctx.add(key);
  ctx.finish(alt);

  ctx.add(key);
  ctx.add(salt);
  size_t cnt;
  // Adds as many digest bytes as the key is long: 70 is 32 + 32 + 6.
  for (cnt = key.size(); cnt > kSize; cnt -= kSize) ctx.add(alt, kSize);
  ctx.add(alt, cnt);
  // Walks the bits of the key length from the lowest: length 6, binary 110, adds the key, then the
  // digest twice.
  for (cnt = key.size(); cnt > 0; cnt >>= 1) {
    if (cnt & 1) ctx.add(alt, kSize);
    else ctx.add(key);
  }
  ctx.finish(alt);

  for (cnt = 0; cnt < key.size(); ++cnt) ctx.add(key);
  ctx.finish(tmp);
  std::string p;
  // From here on p stands in for the key, with the same length, and s below for the salt.
  for (cnt = 0; cnt < key.size(); ++cnt) p.push_back(static_cast<char>(tmp[cnt % kSize]));

  // The first digest byte sets the count, so the salt is added between 16 and 271 times.
  for (cnt = 0; cnt < 16u + alt[0]; ++cnt) ctx.add(salt);
  ctx.finish(tmp);
  std::string s;
  for (cnt = 0; cnt < salt.size(); ++cnt) s.push_back(static_cast<char>(tmp[cnt % kSize]));

  // The round number picks the mix: round 0 hashes alt and p, round 1 hashes p, s, p and alt. Each
  // digest feeds the next round, so the order of these steps is part of the format.
  for (long r = 0; r < rounds; ++r) {
    if (r & 1) ctx.add(p);
    else ctx.add(alt, kSize);
    if (r % 3 != 0) ctx.add(s);
    if (r % 7 != 0) ctx.add(p);
    if (r & 1) ctx.add(alt, kSize);
    else ctx.add(p);
    ctx.finish(alt);
  }

  std::string out = "$5$";
  if (custom_rounds) out += "rounds=" + std::to_string(rounds) + "$";
  out += salt + "$";
  // Ten groups of three bytes give 40 characters and the last two bytes give 3, so the digest part
  // is 43 long. The byte order is fixed by the format.
  static const int kOrder[10][3] = {{0, 10, 20}, {21, 1, 11}, {12, 22, 2}, {3, 13, 23}, {24, 4, 14},
                                    {15, 25, 5}, {6, 16, 26}, {27, 7, 17}, {18, 28, 8}, {9, 19, 29}};
  for (const auto& o : kOrder) b64_from_24bit(alt[o[0]], alt[o[1]], alt[o[2]], 4, &out);
  b64_from_24bit(0, alt[31], alt[30], 3, &out);
  return out;
}

bool password_matches(const std::string& key, const std::string& hash) {
  std::string got = sha256_crypt(key, hash);
  if (got.empty()) return false;
  // The loop covers only the shared length, so a difference in size must be noted here, or a
  // truncated hash would match.
  unsigned diff = got.size() != hash.size();
  size_t n = got.size() < hash.size() ? got.size() : hash.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(got[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace sitecfg
