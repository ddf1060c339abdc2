/*
 * Moves whole 400-byte records between the users file and memory through the common record calls,
 * and converts the byte counters in them to and from double.
 */
#include "common/users_record.h"

#include <cstring>

#include "common/mbf.h"

namespace mira {

UsersRecord read_users_record(const DosFile& f, long n, std::size_t* within) {
  UsersRecord rec;
  const std::size_t got = read_record(f, n, rec.bytes.data());
  if (within != nullptr) *within = got;
  return rec;
}

void rewrite_users_record(const DosFile& f, long n, const UsersRecord& rec,
                          const UsersRecord& as_read, std::size_t within) {
  rewrite_record(f, n, rec.bytes.data(), as_read.bytes.data(), within);
}

void write_users_record(const DosFile& f, long n, const UsersRecord& rec) {
  write_record(f, n, rec.bytes.data());
}

double get_byte_counter(const UsersRecord& rec, Field f) {
  return decode_mbf_double(rec.bytes.data() + f.offset);
}

void put_byte_counter(UsersRecord& rec, Field f, double bytes) {
  const auto mbf = encode_mbf_double(bytes);
  // The length copied comes from the encoding, so f must be an 8-byte counter field:
  // kUserBytesToday at 115 fills bytes 115 to 122.
  std::memcpy(rec.bytes.data() + f.offset, mbf.data(), mbf.size());
}

}  // namespace mira
