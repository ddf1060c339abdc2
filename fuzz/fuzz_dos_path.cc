// Fuzzes the DOS path resolver: whatever the text, it resolves inside the
// mapped drive or fails with an error number, never reaching elsewhere.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    const std::string root = mira::fuzz::scratch_dir();
    ::mkdir((root + "/Pcb").c_str(), 0777);
    ::mkdir((root + "/pcb2").c_str(), 0777);
    ::mkdir((root + "/PCB2").c_str(), 0777);
    ::setenv("MIRA_DRIVE_C", root.c_str(), 1);
    ::setenv("MIRA_DEFAULT_DRIVE", "C", 1);
    return true;
  }();
  (void)ready;
  mira::forget_resolved_paths();  // each input is a run of its own
  const std::string path(reinterpret_cast<const char*>(data), size);
  for (mira::PathUse use : {mira::PathUse::kExisting, mira::PathUse::kCreate}) {
    try {
      const std::string host = mira::resolve_dos_path(path, use);
      // A path with a drive or a leading separator stays under the drive.
      if ((path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':') ||
          (!path.empty() && (path[0] == '\\' || path[0] == '/'))) {
        if (host.compare(0, mira::fuzz::scratch_dir().size(), mira::fuzz::scratch_dir()) != 0) {
          __builtin_trap();
        }
      }
    } catch (const mira::RunError&) {
    }
  }
  try {
    mira::check_name_part(path);
  } catch (const mira::RunError&) {
  }
  return 0;
}
