// Fuzzes the readers of the text files the programs take from outside: the
// configuration file and PCBOARD.DAT (with the values derived from it).
#include <cstdint>

#include "common/config.h"
#include "common/pcboard_dat.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = mira::fuzz::scratch_file("INPUT.TXT", data, size);
  try {
    const mira::ConfigLines c = mira::read_config(path);
    (void)mira::directory_of(c[1]);
  } catch (const mira::RunError&) {
  }
  for (int last : {0, 116}) {
    try {
      const mira::PcboardDat dat = mira::read_pcboard_dat(path, last);
      (void)mira::node_number_text(dat);
      (void)mira::default_conference_mask(dat.line[mira::kDatNewUserConferences]);
      (void)mira::numeric_value(dat.line[mira::kDatMultiNode]);
    } catch (const mira::RunError&) {
    }
  }
  return 0;
}
