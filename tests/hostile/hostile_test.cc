// A board whose files someone with write access planted, run by whoever
// runs the programs next (the sysop's login, cron). Each case asserts what
// must not happen (a run still alive after its bound, a file outside the
// board touched) as well as the message that names the file and the flag
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/faults/fault_board.h"

namespace mira::testing {
namespace {

// A run that hangs is killed after this; every case must end well before.
constexpr int kBoundMs = 8000;

class HostileBoard : public FaultBoard {
 protected:
  void SetUp() override {
    write_call_board();
    // The BBS user file the converter reads: two Maximus records.
    write("BBS/USER.BBS",
          maximus_lastus("Ann Smith", 45, 5, 0) + maximus_lastus("John Doe", 45, 5, 0));
  }
  void reset() {
    clear_board();
    SetUp();
  }

  // Runs a program against the board within the bound; miraconv with its
  // words after the configuration.
  ProcessResult run_bounded(const std::string& program, const std::vector<std::string>& words = {},
                            const std::string& config = "C:\\PCB\\MIRABE1.CFG") {
    ProcessOptions o;
    o.cwd = path("NODE");
    o.input = "Y\r";
    o.timeout_ms = kBoundMs;
    o.env["MIRA_DRIVE_C"] = std::filesystem::canonical(path(".")).string();
    o.env["MIRA_FAKE_NOW"] = kFakeNow;
    o.unset_env = {"MIRA_CONSOLE", "MIRA_DEFAULT_DRIVE", "MIRA_TIME_SCALE"};
    std::vector<std::string> args = {"-c" + config};
    args.insert(args.end(), words.begin(), words.end());
    return run_process(program_path(program), args, o);
  }

  // The host path as the programs name it: the board's drive resolved.
  std::string host(const std::string& relative) const {
    return std::filesystem::canonical(path(".")).string() + "/" + relative;
  }

  static void expect_ended(const ProcessResult& r) {
    EXPECT_EQ(0, r.signal) << "killed after " << kBoundMs << " ms: the run hung";
    EXPECT_NE(-1, r.exit_code);
  }
};

// A FIFO (nobody writing) or /dev/zero where a text file belongs: every
// program that reads it ends at once with an error that names it, and the
// bridge leaves its error flag.
TEST_F(HostileBoard, AFifoOrADeviceAtATextFileEndsEveryRunNamingTheFile) {
  struct Planted {
    const char* file;
    std::vector<const char*> programs;
    const char* flag;  // the bridge's error flag: before the drop file, no node tag
  };
  const Planted kFiles[] = {
      {"PCB/MIRABE1.CFG", {"mirabend", "miraconv", "miraback", "miracheck"}, "MIRABE.ERR"},
      {"PCB/PCBOARD.DAT", {"mirabend", "miraconv", "miraback", "miracheck"}, "MIRABE.ERR"},
      {"PCB/PWRD", {"mirabend", "miracheck"}, "MIRABEER.ERR"},
      {"DOOR/DALVIG1.DTA", {"mirabend"}, "MIRABEER.ERR"},
  };
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> kKinds = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }},
      {"/dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const Planted& f : kFiles) {
    for (const auto& [kind, plant] : kKinds) {
      for (const char* program : f.programs) {
        SCOPED_TRACE(std::string(kind) + " at " + f.file + ", " + program);
        reset();
        std::filesystem::remove(path(f.file));
        plant(path(f.file));
        const ProcessResult r = run_bounded(program);
        expect_ended(r);
        EXPECT_NE(std::string::npos, (r.out + r.err).find(host(f.file))) << r.out << r.err;
        if (std::string(program) == "mirabend") {
          EXPECT_EQ(std::vector<std::string>{f.flag}, node_files());
        } else if (std::string(program) == "miracheck") {
          // Said as a problem, not only listed among the files.
          const std::string said = std::string(kind) == "FIFO" ? " is a FIFO, not a regular file"
                                                               : " is a device, not a regular file";
          EXPECT_NE(std::string::npos, r.out.find(said)) << r.out;
        }
      }
    }
  }
}

// miradump refuses what is not a regular file instead of waiting on it.
TEST_F(HostileBoard, MiradumpRefusesAFifo) {
  ASSERT_EQ(0, ::mkfifo(path("PCB/FIFO").c_str(), 0600));
  ProcessOptions o;
  o.timeout_ms = kBoundMs;
  const ProcessResult r = run_process(program_path("miradump"), {"users", path("PCB/FIFO")}, o);
  expect_ended(r);
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(std::string::npos, r.err.find("not a regular file")) << r.err;
}

// A link at one of the bridge's own per-node files, to a file outside the
// board or to a name there that does not exist yet: the bridge writes
// nothing through it, names the file and leaves its error flag.
TEST_F(HostileBoard, ALinkAtTheBridgesOwnFilesIsNeverWrittenThrough) {
  for (const char* own :
       {"PCB/PCBOARD.SYS", "NODE/MIRABEER.GO", "DOOR/DALVIG1.DTA", "DOOR/DALVIG1.LOG"}) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(own) + (dangling ? " -> a new file" : " -> a victim's file"));
      reset();
      TempDir victim;
      write_file(victim.file("notes"), "the victim's notes\r\n");
      const std::string target = victim.file(dangling ? "created" : "notes");
      std::filesystem::remove(path(own));
      std::filesystem::create_symlink(target, path(own));
      const ProcessResult r = run_bounded("mirabend");
      expect_ended(r);
      EXPECT_EQ("the victim's notes\r\n", read_file(victim.file("notes")));
      EXPECT_FALSE(path_exists(victim.file("created")));
      EXPECT_TRUE(std::filesystem::is_symlink(path(own)));
      // The flag files lie in the current directory: named as the bridge
      // names them.
      const std::string named = own == std::string("NODE/MIRABEER.GO") ? "(MIRABEER.GO" : host(own);
      EXPECT_NE(std::string::npos, r.out.find(named + "): a symbolic link stands there")) << r.out;
      // Before the drop file is read (the log) the node tag is not known.
      const std::vector<std::string> flags = node_files();
      EXPECT_TRUE(std::find(flags.begin(), flags.end(), "MIRABEER.ERR") != flags.end() ||
                  std::find(flags.begin(), flags.end(), "MIRABE.ERR") != flags.end())
          << ::testing::PrintToString(flags);
    }
  }
}

// A link at the error flag's name when the run fails: nothing is written
// through it, and the screen and log name it, as the flag cannot be left.
TEST_F(HostileBoard, ALinkAtTheErrorFlagIsNamedNotWrittenThrough) {
  TempDir victim;
  write_file(victim.file("notes"), "the victim's notes\r\n");
  std::filesystem::create_symlink(victim.file("notes"), path("NODE/MIRABEER.ERR"));
  std::filesystem::remove(path("PCB/PWRD"));  // the call fails with 53
  const ProcessResult r = run_bounded("mirabend");
  expect_ended(r);
  EXPECT_EQ("the victim's notes\r\n", read_file(victim.file("notes")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("NODE/MIRABEER.ERR")));
  const std::string named = "(MIRABEER.ERR): a symbolic link stands there";
  EXPECT_NE(std::string::npos, r.out.find(named)) << r.out;
  EXPECT_NE(std::string::npos, log().find(named)) << log();
}

// The converter replaces the users file, its backup and the index behind a
// link only where the link's target lies on the board's drives.
TEST_F(HostileBoard, TheConverterRefusesALinkOutOfTheBoard) {
  // UPDT passes over node 1, which the board's node status file marks busy.
  for (const char* replaced : {"PCB/USERS", "PCB/USERS.BAK", "PCB/PCBNDX.J"}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"MID"}, std::vector<std::string>{"UPDT", "DEAD:1"}}) {
      SCOPED_TRACE(std::string(replaced) + " " + words[0]);
      reset();
      TempDir victim;
      const std::string bytes =
          read(replaced == std::string("PCB/USERS.BAK") ? "PCB/USERS" : replaced);
      write_file(victim.file("file"), bytes);
      std::filesystem::remove(path(replaced));
      std::filesystem::create_symlink(victim.file("file"), path(replaced));
      const ProcessResult r = run_bounded("miraconv", words);
      expect_ended(r);
      EXPECT_EQ(bytes, read_file(victim.file("file")));
      EXPECT_EQ((std::vector<std::string>{"file"}), [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(victim.path()))
          names.push_back(e.path().filename().string());
        return names;
      }());
      // MID makes no backup: the link there is left alone, unread.
      if (replaced != std::string("PCB/USERS.BAK") || words[0] != "MID") {
        EXPECT_NE(std::string::npos, r.out.find("lies outside the board's drives")) << r.out;
      }
    }
  }
}

// A planted journal beside the users file, with a link out of the board
// under a temporary's name: the next MID (or UPDT) removes and moves
// nothing, names the journal and leaves the users file as it was.
TEST_F(HostileBoard, AForgedJournalTouchesNothingOutsideTheBoard) {
  struct Forgery {
    const char* what;
    const char* temporary;  // under PCB/x.MIRATMP. -> the victim's directory
    bool committed;
  };
  const Forgery kForgeries[] = {
      {"a temporary to delete", "group", false},
      {"a directory to move in", ".ssh/", true},
  };
  for (const Forgery& f : kForgeries) {
    for (const char* word : {"MID", "UPDT"}) {
      SCOPED_TRACE(std::string(f.what) + ", " + word);
      reset();
      TempDir victim;
      write_file(victim.file("group"), "the victim's group");
      std::filesystem::create_directory(victim.file(".ssh"));
      write_file(victim.file(".ssh/id"), "the victim's key");
      std::filesystem::create_symlink(victim.path(), path("PCB/x.MIRATMP."));
      const std::string pcb = host("PCB");
      const std::string journal = "MIRA JOURNAL MID\nT " + pcb + "/x\t" + pcb + "/x.MIRATMP./" +
                                  f.temporary + "\n" + (f.committed ? "COMMIT\n" : "");
      write("PCB/USERS.MIRAJNL", journal);
      const std::string users = read("PCB/USERS");
      const ProcessResult r = run_bounded("miraconv", {word});
      expect_ended(r);
      EXPECT_EQ("the victim's group", read_file(victim.file("group")));
      EXPECT_EQ("the victim's key", read_file(victim.file(".ssh/id")));
      EXPECT_FALSE(path_exists(path("PCB/x")));
      EXPECT_EQ(users, read("PCB/USERS"));
      EXPECT_EQ(journal, read("PCB/USERS.MIRAJNL"));
      EXPECT_NE(std::string::npos, r.out.find(host("PCB/USERS.MIRAJNL") + ": it is no journal"))
          << r.out;
    }
  }
}

// A FIFO as the journal: MID and UPDT end at once naming it.
TEST_F(HostileBoard, AFifoAsTheJournalEndsTheConverterAtOnce) {
  for (const char* word : {"MID", "UPDT"}) {
    SCOPED_TRACE(word);
    reset();
    ASSERT_EQ(0, ::mkfifo(path("PCB/USERS.MIRAJNL").c_str(), 0600));
    const ProcessResult r = run_bounded("miraconv", {word});
    expect_ended(r);
    EXPECT_NE(std::string::npos, r.out.find(host("PCB/USERS.MIRAJNL"))) << r.out;
  }
}

// An unmapped drive, in the configuration file's path or in a path the
// configuration file gives, is named with the variable that maps it.
TEST_F(HostileBoard, AnUnmappedDriveNamesItsVariable) {
  std::string cfg = read("PCB/MIRABE1.CFG");
  cfg.replace(cfg.find("C:\\PCB\\PCBOARD.DAT"), 2, "Q:");
  write("PCB/MIRABE1.CFG", cfg);
  for (const char* config : {"Q:\\PCB\\MIRABE1.CFG", "C:\\PCB\\MIRABE1.CFG"}) {
    for (const char* program : {"mirabend", "miraconv", "miraback"}) {
      SCOPED_TRACE(std::string(program) + " -c" + config);
      const ProcessResult r = run_bounded(program, {}, config);
      expect_ended(r);
      EXPECT_NE(std::string::npos, r.out.find("drive Q: is not mapped: set MIRA_DRIVE_Q")) << r.out;
    }
  }
}

}  // namespace
}  // namespace mira::testing
