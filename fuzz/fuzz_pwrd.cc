// Fuzzes the reading of PWRD, PCBoard's security-level file, that the bridge
// and miracheck share: for a few levels, the lookup either yields an
// allowance or fails with an error number; a level with no entry yields none.
#include <cstdint>
#include <string>

#include "common/pwrd.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = mira::fuzz::scratch_file("PWRD", data, size);
  for (int level : {0, 10, 255, size > 0 ? data[0] : 20}) {
    try {
      const mira::PwrdAllowance a = mira::pwrd_lookup(path, level);
      // The allowance goes into 16-bit fields of PCBOARD.SYS.
      if (a.minutes < -32768 || a.minutes > 32767 || a.download_kb < -32768 ||
          a.download_kb > 32767)
        mira::fuzz::fail("allowance outside 16 bits");
    } catch (const mira::RunError&) {
    }
  }
  return 0;
}
