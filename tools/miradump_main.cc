// miradump: shows the record files of a board (the PCBoard users file, a
// PCBNDX index file, PCBOARD.SYS, the node status file, the last-user files
// and the BBS user files) as aligned text or as JSON. It only reads.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "platform/descriptors.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "tools/dump_render.h"

namespace {

// 1 stands for a file that cannot be resolved, read, rendered or printed; 2 for a command line
// that cannot be used, which includes a file whose kind cannot be guessed.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void print_help() {
  std::string kinds;
  for (const mira::DumpLayout& l : mira::all_layouts()) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-12s %s (%d-byte records)\n", l.name, l.title,
                  l.record_size);
    kinds += line;
  }
  std::printf(
      "Usage: miradump [--json] [--passwords] [--record N] KIND FILE\n"
      "       miradump [--json] [--passwords] [--record N] FILE\n"
      "Shows a record file of the board, every field named and decoded. It never\n"
      "writes to the file.\n\n"
      "KIND is one of:\n%s\n"
      "Without KIND the kind is guessed from the file's name (PCBOARD.SYS, PCBNDX.?,\n"
      "USERNET.DAT, LASTUS??.DAT, LASTUS??.BBS, USER.DAT, USER.BBS, USERS).\n\n"
      "  --json        JSON instead of aligned text: every field of every record\n"
      "  --record N    record N (from 1) in full instead of one row per record\n"
      "  --passwords   show the password fields (hidden unless asked for)\n"
      "  --help        this text\n"
      "  --version     the version\n\n"
      "FILE is a host path, or a DOS path (C:\\PCB\\USERS) resolved through\n"
      "MIRA_DRIVE_X. See miradump(1).\n",
      kinds.c_str());
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "miradump: %s\nTry 'miradump --help'.\n", why.c_str());
  return kExitUsage;
}

// Takes 1 to 999999999 in plain digits, without sign or blanks. Nine digits at most keep the sum
// inside a long of 32 bits. "007" gives 7, while "0" is refused because record 0 means all records
// in DumpRequest. After a false return n may hold a partial value: "12x" leaves 12.
bool parse_record_number(const std::string& text, long& n) {
  if (text.empty() || text.size() > 9) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n > 0;
}

// A backslash anywhere, or a letter and a colon in front, marks a DOS path: PCB\USERS and C:USERS
// count, /srv/USERS and 1:USERS do not. The cast is needed because isalpha is undefined for
// negative values, which bytes above 127 have where char is signed.
bool looks_like_dos_path(const std::string& p) {
  return p.find('\\') != std::string::npos ||
         (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])));
}

// The largest record file of a board: 32,767 OPUS records of 1,024 bytes
// are 32 MB.
constexpr std::size_t kMaxDumpedFile = 64 << 20;

// Reads the whole file; false with a reason when it cannot. Only a regular
// file is read, and its open never waits (a FIFO there is refused at once).
bool read_whole_file(const std::string& path, std::string& bytes, std::string& why) {
  using Status = mira::HostFileRead::Status;
  const mira::HostFileRead read = mira::host_read_whole_file(path, kMaxDumpedFile, bytes);
  switch (read.status) {
    case Status::kRead:
      return true;
    case Status::kFailed:
      why = std::strerror(read.errno_value);
      break;
    case Status::kNotRegular:
      why = "not a regular file (a FIFO, a device or a directory)";
      break;
    case Status::kTooLarge:
      why = "larger than any record file of a board";
      break;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_tool_option(argc, argv, "miradump", print_help)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);

  mira::DumpRequest request;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      request.json = true;
    } else if (a == "--passwords") {
      request.passwords = true;
    } else if (a == "--record" || a.rfind("--record=", 0) == 0) {
      std::string value;
      if (a == "--record") {
        if (i + 1 >= args.size()) return usage_error("--record needs a record number");
        value = args[++i];
      } else {
        value = a.substr(9);
      }
      if (!parse_record_number(value, request.record))
        return usage_error("not a record number: '" + value + "'");
    } else if (a == "--help" || a == "--version") {
      return usage_error(a + " goes alone on the command line");
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usage_error("unknown option '" + a + "'");
    } else {
      words.push_back(a);
    }
  }
  if (words.empty() || words.size() > 2) return usage_error("name a file (and its kind)");

  const mira::DumpLayout* layout = nullptr;
  if (words.size() == 2) {
    layout = mira::find_layout(words[0]);
    if (!layout) return usage_error("unknown kind '" + words[0] + "'");
  }
  const std::string& given = words.back();

  std::string host_path = given;
  if (mira::host_file_kind(given) == mira::HostFileKind::kMissing && looks_like_dos_path(given)) {
    try {
      host_path = mira::resolve_dos_path(given);
    } catch (const mira::RunError& e) {
      std::fprintf(stderr, "miradump: %s: cannot resolve the DOS path (error %d)\n", given.c_str(),
                   e.number);
      return kExitFailure;
    }
  }
  std::string bytes, why;
  if (!read_whole_file(host_path, bytes, why)) {
    std::fprintf(stderr, "miradump: %s: %s\n", given.c_str(), why.c_str());
    return kExitFailure;
  }
  if (!layout) {
    layout = mira::guess_layout(std::filesystem::path(host_path).filename().string(), bytes.size());
    if (!layout)
      return usage_error("cannot tell what kind of file '" + given + "' is; name its kind");
  }

  const mira::DumpResult r = mira::render_dump(*layout, given, bytes, request);
  if (!r.ok) {
    std::fprintf(stderr, "miradump: %s: %s\n", given.c_str(), r.error.c_str());
    return kExitFailure;
  }
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}
