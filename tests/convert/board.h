// board.h: a small BBS set-up in a temporary directory for running miraconv
// as a process: the configuration file, PCBOARD.DAT and BBS user records
// built byte by byte from their layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace mira::testing {

using Bytes = std::vector<std::uint8_t>;

inline void poke(Bytes& b, std::size_t at, std::string_view s) {
  std::memcpy(b.data() + at, s.data(), s.size());
}
inline void poke16(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
inline void poke32(Bytes& b, std::size_t at, std::int64_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void poke_float(Bytes& b, std::size_t at, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  poke32(b, at, u);
}
inline std::string text(const Bytes& b, std::size_t at, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), width);
}
inline std::string padded(std::string_view s, std::size_t width) {
  std::string out(s);
  out.resize(width, ' ');
  return out;
}
inline Bytes join(const std::vector<Bytes>& records) {
  Bytes out;
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}
inline Bytes slice(const Bytes& b, std::size_t at, std::size_t width) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// MBF doubles of a few byte counts, worked out by hand: the exponent byte is
// 129 + the power of two, the mantissa holds the bits after the leading one.
inline Bytes mbf(double bytes) {
  if (bytes == 0) return Bytes(8, 0);
  if (bytes == 1024) return {0, 0, 0, 0, 0, 0, 0x00, 0x8B};     // 2^10
  if (bytes == 3072) return {0, 0, 0, 0, 0, 0, 0x40, 0x8C};     // 1.5 * 2^11
  if (bytes == 102400) return {0, 0, 0, 0, 0, 0, 0x48, 0x91};   // 1.5625 * 2^16
  if (bytes == 5000) return {0, 0, 0, 0, 0, 0x40, 0x1C, 0x8D};  // 1.220703125 * 2^12
  if (bytes == 20480) return {0, 0, 0, 0, 0, 0, 0x20, 0x8F};    // 1.25 * 2^14
  ADD_FAILURE() << "no hand-made MBF value for " << bytes;
  return {};
}

struct Board {
  TempDir dir;
  std::string type = "1";
  std::string line107 = "XX" + std::string(36, ' ') + "XX";  // mask 3, 0, 0, 0, 192

  std::string path(std::string_view name) const { return dir.file(name); }
  std::string prefix() const { return dir.path() + "/"; }

  // The configuration file and PCBOARD.DAT, with host paths in them.
  void write_setup() const {
    write_file(path("CONV.CFG"),
               crlf_lines({prefix(), path("USER.BBS"), path("PCBOARD.DAT"), type}));
    std::vector<std::string> dat;
    for (int n = 1; n <= 110; ++n) dat.push_back("L" + std::to_string(n));
    dat[27] = prefix();       // line 28: the index prefix
    dat[28] = path("USERS");  // line 29: the users file
    dat[106] = line107;       // line 107
    write_file(path("PCBOARD.DAT"), crlf_lines(dat));
  }
  void write_bbs(const std::vector<Bytes>& records) const {
    write_bytes(path("USER.BBS"), join(records));
  }

  ProcessResult run(std::vector<std::string> words, ProcessOptions options = {}) const {
    words.insert(words.begin(), "-c" + path("conv.cfg"));
    options.env.emplace("MIRA_FAKE_NOW", "1994-03-07 21:05:09");
    return run_process(program_path("miraconv"), words, options);
  }

  Bytes users() const { return read_bytes(path("USERS")); }
  Bytes users_record(std::size_t n) const { return slice(users(), 400 * (n - 1), 400); }
  std::string index(char initial) const {
    return read_file(path(std::string("PCBNDX.") + initial));
  }
};

// An index entry: the record number, then the name blank-filled to 25.
inline std::string index_entry(int record, std::string_view name) {
  std::string e;
  e.push_back(static_cast<char>(record & 0xFF));
  e.push_back(static_cast<char>((record >> 8) & 0xFF));
  return e + padded(name, 25);
}

// BBS user records with a name and the fields a test sets afterwards.
inline Bytes opus_user(std::string_view name) {
  Bytes r(1024, 0);
  poke(r, 0, name);
  return r;
}
inline Bytes max_user(std::string_view name) {
  Bytes r(180, 0);
  poke(r, 0, name);
  return r;
}
inline Bytes rbbs_user(std::string_view name) {
  Bytes r(128, ' ');
  poke(r, 0, name);
  return r;
}

}  // namespace mira::testing
