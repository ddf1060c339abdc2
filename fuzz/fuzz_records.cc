// Fuzzes the record readers: the input is a file of PCBoard users records,
// PCBNDX entries, BBS records of each type, PCBOARD.SYS and node status
// records; every field of every record is decoded.
#include <cstdint>
#include <string>

#include "common/bbs_records.h"
#include "common/index_file.h"
#include "common/index_lookup.h"
#include "common/mbf.h"
#include "common/node_status.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "common/users_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/run_error.h"

namespace {

void decode_all(const mira::DosFile& f, int size) {
  // The count sets the loop below: it asks for one record more than the file is said to hold, so
  // an empty file still has record 1 requested, and it stops at 64 so that a large input stays
  // quick.
  const long n = mira::record_count(f);
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
  for (long k = 1; k <= n + 1 && k <= 64; ++k) {
    mira::read_record(f, k, rec.data());
    // The buffer is exactly one record long, so the last start is size - 8, room for a double; a
    // 30-byte record gives offsets 0 to 22, odd ones included.
    for (int off = 0; off + 8 <= size; off += 1) {
      (void)mira::decode_mbf_double(rec.data() + off);
      (void)mira::decode_mbf_single(rec.data() + off);
    }
    for (int off = 0; off + 4 <= size; off += 2) {
      (void)mira::get_single(rec.data(), mira::Field{off, 4});
      (void)mira::get_i32(rec.data(), mira::Field{off, 4});
    }
    (void)mira::upper_ascii(mira::trim_blanks(
        mira::cut_at_nul(mira::get_text(rec.data(), mira::Field{0, size < 36 ? size : 36}))));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The J matters: the lookup of JOHN SMITH at the end goes to the index file of that letter, and
  // so reads these same bytes.
  const std::string path = mira::fuzz::scratch_file("PCBNDX.J", data, size);
  for (int len :
       {mira::kUsersRecordSize, mira::kIndexEntrySize, mira::kOpusUserSize, mira::kOpusLastusSize,
        mira::kMaxUserSize, mira::kRbbsUserSize, mira::kPcboardSysSize, mira::kNodeStatusSize}) {
    // Each length has its own try, so a RunError at one record size does not keep the remaining
    // sizes from being run.
    try {
      mira::DosFile f =
          mira::open_dos_file(path, mira::OpenMode::kInput, mira::Share::kShared, len);
      decode_all(f, len);
      mira::close_dos_file(f);
    } catch (const mira::RunError&) {
    }
  }
  try {
    mira::OldIndex index{mira::fuzz::scratch_dir() + "/", {}};
    (void)mira::find_index_entry(index, "JOHN SMITH");
    (void)mira::find_index_entry(
        index, std::string(reinterpret_cast<const char*>(data), size < 40 ? size : 40));
  } catch (const mira::RunError&) {
  }
  return 0;
}
