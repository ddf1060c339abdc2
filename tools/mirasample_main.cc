// mirasample: writes the sample boards, one for each BBS type, from the
// readable sample data (levels.txt, users.txt, nodes.txt), and prints the
// drive mapping that runs each board.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/program_info.h"
#include "platform/descriptors.h"
#include "platform/signals.h"
#include "tools/sample_board.h"

namespace fs = std::filesystem;

namespace {

// Status 1 is for sample data that cannot be loaded or files that cannot be written, status 2 for
// a faulty command line, so a script can tell the two apart.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void print_help() {
  std::printf(
      "Usage: mirasample [--data DIR] [--board NAME]... [--force] OUTDIR\n"
      "Writes a sample board for each BBS type into OUTDIR/NAME, where NAME is\n"
      "opus110, max100, max102 or rbbs172: the BBS user file and drop files,\n"
      "PCBOARD.DAT for each node, PWRD, the node status file and a configuration\n"
      "file for each node. Each board directory is the board's drive C:; the file\n"
      "OUTDIR/NAME.env sets MIRA_DRIVE_C for it.\n\n"
      "  --data DIR    read levels.txt, users.txt and nodes.txt from DIR\n"
      "                (default: the installed sample data)\n"
      "  --board NAME  write this board only (may be given more than once)\n"
      "  --force       write into board directories that are not empty\n"
      "  --help        this text\n"
      "  --version     the version\n\n"
      "See mirasample(1).\n");
}

// Returns the exit status as well as printing, so a caller can report and leave in one return
// statement; read_command_line hands that status up to main.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "mirasample: %s\nTry 'mirasample --help'.\n", why.c_str());
  return kExitUsage;
}

// The installed sample data beside the program (PREFIX/bin/../DATADIR),
// else the source tree's.
std::string default_data_dir() {
  std::error_code ec;
  // On Linux this link names the running binary. The error_code form does not throw, so a failure
  // falls through to the source tree's directory.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For /usr/bin/mirasample the two parent_path calls give /usr, to which the data directory is
    // joined.
    const fs::path installed = exe.parent_path().parent_path() / MIRA_DATADIR / "mira" / "samples";
    // users.txt stands for the whole set here; the other two files are not looked for until the
    // data is loaded.
    if (fs::exists(installed / "users.txt", ec)) return installed.string();
  }
  return MIRA_SAMPLES_SOURCE_DIR;
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A DOS path on drive C: as a path below the board directory.
fs::path host_path(const fs::path& board_dir, const std::string& dos_path) {
  // The path must start with a drive, a colon and a backslash, which are dropped without a test.
  // C:\PCB\NODE1\X.DAT joins PCB and NODE1 at their backslashes and X.DAT in the return.
  fs::path p = board_dir;
  std::string part;
  for (const char c : dos_path.substr(3)) {  // after "C:\"
    if (c == '\\') {
      p /= part;
      part.clear();
    } else {
      part += c;
    }
  }
  return p / part;
}

// Makes the missing parent directories and replaces an existing file's contents. On failure it
// only fills why; printing is left to the caller.
bool write_file(const fs::path& path, const std::string& bytes, std::string& why) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    why = path.parent_path().string() + ": " + ec.message();
    return false;
  }
  // Cleared because successful calls do not reset errno, and an old value would be printed as the
  // cause.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a full disk may show only here. The one test after it
  // covers opening, writing and closing.
  out.close();
  if (!out) {
    // The cause, where the system gave one: a full disk, a file-size limit.
    why = path.string() + ": cannot be written" +
          (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "");
    return false;
  }
  return true;
}

// What the command line asks for.
struct SampleRequest {
  // An empty data_dir or an empty boards list means the option was not given; read_command_line
  // fills in the defaults. The board pointers are not owned.
  std::string data_dir, out_dir;
  std::vector<const mira::SampleBoard*> boards;
  bool force = false;
};

// Reads the command line into req: 0 when it is whole, else the exit status
// of the usage error it has shown.
int read_command_line(const std::vector<std::string>& args, SampleRequest& req) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--data" || a == "--board") {
      if (i + 1 >= args.size()) return usage_error(a + " needs a value");
      // The next word is taken as the value whatever it looks like, even one that starts with a
      // dash.
      const std::string& v = args[++i];
      if (a == "--data") {
        req.data_dir = v;
      } else {
        const mira::SampleBoard* b = mira::find_sample_board(v);
        if (!b) return usage_error("unknown board '" + v + "'");
        req.boards.push_back(b);
      }
    } else if (a == "--force") {
      req.force = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A single dash does not come here: it is too short to be an option and counts as the output
      // directory.
      return usage_error("unknown option '" + a + "'");
    } else if (req.out_dir.empty()) {
      req.out_dir = a;
    } else {
      return usage_error("one output directory only");
    }
  }
  // Defaults wait until the whole line is read, so options and the directory may come in any
  // order.
  if (req.out_dir.empty()) return usage_error("name the output directory");
  if (req.boards.empty())
    for (const mira::SampleBoard& b : mira::sample_boards()) req.boards.push_back(&b);
  if (req.data_dir.empty()) req.data_dir = default_data_dir();
  return 0;
}

// Writes one board's files into root/DIR and its drive mapping beside it,
// as root/DIR.env; false when a write failed, which it has shown.
bool write_board(const fs::path& root, const mira::SampleBoard& b, const mira::SampleData& data) {
  const fs::path dir = root / b.dir;
  std::string why;
  for (const mira::BoardFile& f : mira::build_sample_board(b, data)) {
    if (!write_file(host_path(dir, f.dos_path), f.bytes, why)) {
      std::fprintf(stderr, "mirasample: %s\n", why.c_str());
      return false;
    }
  }
  // Written after the board's files, so a failure among them ends the function before this file is
  // touched. It lies beside the board directory and so outside its drive C:.
  const fs::path env = root / (std::string(b.dir) + ".env");
  // The text is read by the shell, hence the quoting. Both paths are absolute because main made
  // root so, and the mapping therefore works from any directory.
  const std::string env_text = "# Drive mapping of the sample " + std::string(b.title) +
                               " board, written by mirasample.\n# Load it with:  . " +
                               shell_quote(env.string()) +
                               "\nMIRA_DRIVE_C=" + shell_quote(dir.string()) +
                               "\nMIRA_DEFAULT_DRIVE=C\nexport MIRA_DRIVE_C MIRA_DEFAULT_DRIVE\n";
  if (!write_file(env, env_text, why)) {
    std::fprintf(stderr, "mirasample: %s\n", why.c_str());
    return false;
  }
  std::printf("  %-13s MIRA_DRIVE_C=%s\n", b.title, shell_quote(dir.string()).c_str());
  return true;
}

// The nodes each board has, and how to start with the first board's first.
void print_first_steps(const fs::path& root, const mira::SampleBoard& first_board,
                       const mira::SampleData& data) {
  std::printf("Each board has the nodes");
  for (const mira::SampleNode& n : data.nodes) std::printf(" %d", n.node);
  std::printf(", configured in C:\\PCB\\MIRABE<node>.CFG. For example:\n");
  const fs::path first = root / first_board.dir;
  // Needs at least one node in the data, and the caller at least one board; read_command_line sees
  // to the latter.
  const int node = data.nodes.front().node;
  // The quotes around the -c word keep the shell from eating the backslashes of the DOS path.
  std::printf("  . %s\n  cd %s\n  miraconv '-cC:\\PCB\\MIRABE%d.CFG'\n",
              shell_quote((root / (std::string(first_board.dir) + ".env")).string()).c_str(),
              shell_quote((first / "PCB" / ("NODE" + std::to_string(node))).string()).c_str(),
              node);
}

}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_tool_option(argc, argv, "mirasample", print_help)) return 0;
  SampleRequest req;
  if (const int status = read_command_line({argv + 1, argv + argc}, req)) return status;

  mira::SampleData data;
  try {
    // Loaded before the output directory is made, so bad sample data leaves nothing on the disk.
    data = mira::load_sample_data(req.data_dir);
  } catch (const mira::SampleError& e) {
    std::fprintf(stderr, "mirasample: %s\n", e.message.c_str());
    return kExitFailure;
  }

  std::error_code ec;
  // The result is not tested here, since absolute() sets ec anew; the is_directory test below
  // catches a directory that could not be made.
  fs::create_directories(req.out_dir, ec);
  const fs::path root = fs::absolute(req.out_dir, ec).lexically_normal();
  if (ec || !fs::is_directory(root, ec)) {
    std::fprintf(stderr, "mirasample: %s: not a directory\n", req.out_dir.c_str());
    return kExitFailure;
  }
  // Every requested board is checked before the first is written, so a refusal for the last one
  // leaves the others untouched.
  for (const mira::SampleBoard* b : req.boards) {
    const fs::path dir = root / b->dir;
    if (!req.force && fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
      std::fprintf(stderr,
                   "mirasample: %s is not empty; give --force to write the sample files "
                   "into it\n",
                   dir.c_str());
      return kExitFailure;
    }
  }

  std::printf("Sample boards in %s (sample data from %s):\n", root.c_str(), req.data_dir.c_str());
  for (const mira::SampleBoard* b : req.boards)
    if (!write_board(root, *b, data)) return kExitFailure;
  print_first_steps(root, *req.boards.front(), data);
  return 0;
}
