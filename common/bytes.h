// bytes.h: field access on whole-record byte arrays. Numbers are
// little-endian and encoded byte by byte with shifts, so the files are the
// same on every host; text fields are fixed width.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mira {

struct Field {
  int offset;
  int width;
};

inline std::uint8_t get_u8(const std::uint8_t* rec, Field f) { return rec[f.offset]; }
inline void put_u8(std::uint8_t* rec, Field f, std::uint8_t v) { rec[f.offset] = v; }

inline std::int16_t get_le16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
inline void put_le16(std::uint8_t* p, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}
inline std::int32_t get_le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
inline void put_le32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}

inline std::int16_t get_i16(const std::uint8_t* rec, Field f) { return get_le16(rec + f.offset); }
inline void put_i16(std::uint8_t* rec, Field f, std::int16_t v) { put_le16(rec + f.offset, v); }
// An unsigned 16-bit word (0..65535).
inline std::uint16_t get_u16(const std::uint8_t* rec, Field f) {
  return static_cast<std::uint16_t>(get_le16(rec + f.offset));
}
inline void put_u16(std::uint8_t* rec, Field f, std::uint16_t v) {
  put_le16(rec + f.offset, static_cast<std::int16_t>(v));
}
inline std::int32_t get_i32(const std::uint8_t* rec, Field f) { return get_le32(rec + f.offset); }
inline void put_i32(std::uint8_t* rec, Field f, std::int32_t v) { put_le32(rec + f.offset, v); }

// IEEE 754 single, 4 bytes little-endian.
inline float get_single(const std::uint8_t* rec, Field f) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(get_le32(rec + f.offset)));
}
inline void put_single(std::uint8_t* rec, Field f, float v) {
  put_le32(rec + f.offset, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)));
}

// The field's bytes as they stand, zero bytes included.
inline std::string get_text(const std::uint8_t* rec, Field f) {
  return std::string(reinterpret_cast<const char*>(rec + f.offset),
                     static_cast<std::size_t>(f.width));
}
// The same bytes seen in place, valid while the record is: for the hot paths
// that only read them.
inline std::string_view text_view(const std::uint8_t* rec, Field f) {
  return std::string_view(reinterpret_cast<const char*>(rec + f.offset),
                          static_cast<std::size_t>(f.width));
}
// Copies the value, cut at the field width, and fills the rest with blanks.
inline void put_text(std::uint8_t* rec, Field f, std::string_view s) {
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(f.width));
  std::memcpy(rec + f.offset, s.data(), n);
  std::memset(rec + f.offset + n, ' ', static_cast<std::size_t>(f.width) - n);
}
// Copies the value, cut at the field width, and fills the rest with `fill`.
inline void put_text_filled(std::uint8_t* rec, Field f, std::string_view s, std::uint8_t fill) {
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(f.width));
  std::memcpy(rec + f.offset, s.data(), n);
  std::memset(rec + f.offset + n, fill, static_cast<std::size_t>(f.width) - n);
}
inline void fill_field(std::uint8_t* rec, Field f, std::uint8_t value) {
  std::memset(rec + f.offset, value, static_cast<std::size_t>(f.width));
}

}  // namespace mira
