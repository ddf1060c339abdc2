// miraconv stopped by kill -9 at random moments of a full conversion, MID
// and UPDT on a board of some thousands of users. After each stop:
//  - unless the run had committed its new files (the next run finishes
//    it), the users file and the index are the old ones or the new ones,
//    never a mix, and the old backup is whole;
//  - every index entry in place names a users record holding that name;
//  - the next run says what it finished or undid, and ends in the same
//    files as a run that was never stopped.
// MIRA_CRASH_POINTS (stops per mode, 12), MIRA_CRASH_USERS (3000) and
// MIRA_CRASH_SEED set the run; the nightly soak gives it more of each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "tests/convert/board.h"

namespace mira::testing {
namespace {

using Files = std::map<std::string, std::string>;

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

Files snapshot(const Board& b) {
  Files out;
  for (const auto& e : std::filesystem::directory_iterator(b.dir.path()))
    out[e.path().filename().string()] = read_file(e.path().string());
  return out;
}

void restore(const Board& b, const Files& files) {
  for (const auto& e : std::filesystem::directory_iterator(b.dir.path()))
    std::filesystem::remove(e.path());
  for (const auto& [name, bytes] : files) write_file(b.path(name), bytes);
}

// The names whose bytes differ between two sets of files, or that only one holds.
std::string differences(const Files& a, const Files& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    if (it == b.end() || it->second != bytes) out += name + " ";
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += name + " ";
  return out;
}

bool is_leftover(const std::string& name) {
  return name.find(".MIRATMP") != std::string::npos || name.find(".MIRAJNL") != std::string::npos;
}

bool is_index(const std::string& name) { return name.starts_with("PCBNDX."); }

// Maximus 1.02 users: a name, and a call count that tells two boards apart.
Bytes user(const std::string& name, int calls) {
  Bytes r = max_user(name);
  poke16(r, 128, calls);
  return r;
}

std::string name_of(std::mt19937& rng, int id) {
  static const std::string initials = "ABCDEFGHIJKLMNOPQRSTUVWXYZ7";
  return std::string(1, initials[rng() % initials.size()]) + "USER " + std::to_string(id);
}

// Runs miraconv and stops it with SIGKILL after `delay_us` (never when
// negative). True when the signal ended it.
bool run_killed(const Board& b, const std::vector<std::string>& words, long delay_us,
                const std::map<std::string, std::string>& extra_env, double* seconds = nullptr) {
  std::vector<std::string> args{program_path("miraconv"), "-c" + b.path("conv.cfg")};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<std::string> env{"MIRA_FAKE_NOW=1994-03-07 21:05:09"};
  for (const auto& [k, v] : extra_env) env.push_back(k + "=" + v);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  int in[2];
  if (::pipe(in) != 0) std::abort();
  if (::write(in[1], "Y", 1) != 1) std::abort();
  ::close(in[1]);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in[0], 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (delay_us >= 0) {
    const timespec t{delay_us / 1000000, (delay_us % 1000000) * 1000};
    ::nanosleep(&t, nullptr);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (seconds != nullptr)
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Every entry of every index file in place names a users record holding
// that name.
void expect_index_agrees(const Files& files) {
  const std::string& users = files.at("USERS");
  for (const auto& [file, entries] : files) {
    if (!is_index(file) || is_leftover(file)) continue;
    for (std::size_t at = 0; at + 27 <= entries.size(); at += 27) {
      const std::size_t record =
          static_cast<unsigned char>(entries[at]) |
          static_cast<std::size_t>(static_cast<unsigned char>(entries[at + 1])) << 8;
      ASSERT_GE(record, 1u) << file;
      ASSERT_LE(record * 400, users.size()) << file;
      ASSERT_EQ(entries.substr(at + 2, 25), users.substr((record - 1) * 400, 25)) << file;
    }
  }
}

// The files that replacements change: the users file, its backup, the
// index. An empty index file stands for a missing one: the update's lookup
// creates the file of an initial that has none.
Files replaced_part(const Files& files) {
  Files out;
  for (const auto& [name, bytes] : files)
    if ((name == "USERS" || name == "USERS.BAK" || (is_index(name) && !bytes.empty())) &&
        !is_leftover(name))
      out[name] = bytes;
  return out;
}

struct Mode {
  const char* what;
  std::vector<std::string> words;
  bool in_place;  // MID: the records are refreshed in place
};

class CrashConsistency : public ::testing::Test {
 protected:
  void SetUp() override {
    users_ = static_cast<int>(setting("MIRA_CRASH_USERS", 3000));
    points_ = static_cast<int>(setting("MIRA_CRASH_POINTS", 12));
    rng_.seed(static_cast<unsigned>(setting("MIRA_CRASH_SEED", 12)));
    b_.type = "3";
    b_.write_setup();
    // The old board, converted once; the backup of an earlier run beside it.
    for (int id = 0; id < users_; ++id) old_bbs_.push_back(user(name_of(rng_, id), 1));
    b_.write_bbs(old_bbs_);
    ASSERT_FALSE(run_killed(b_, {}, -1, {}));
    write_file(b_.path("USERS.BAK"), "AN EARLIER BACKUP");
    old_ = snapshot(b_);
    ASSERT_EQ(static_cast<std::size_t>(users_) * 400, old_.at("USERS").size());
  }

  // The BBS user file of the run: MID sees the same users with new call
  // counts and newcomers at the end; the others see every fifth user gone
  // and newcomers besides.
  std::vector<Bytes> new_bbs(bool in_place) {
    std::vector<Bytes> out;
    for (int id = 0; id < users_; ++id) {
      if (in_place) {
        Bytes r = old_bbs_[static_cast<std::size_t>(id)];
        poke16(r, 128, 2 + id % 50);
        out.push_back(r);
      } else if (id % 5 != 3) {
        out.push_back(old_bbs_[static_cast<std::size_t>(id)]);
      }
    }
    // The index numbers 32767 records at most.
    const int newcomers = std::min(users_ / 10, 32767 - static_cast<int>(out.size()));
    for (int id = users_; id < users_ + newcomers; ++id) out.push_back(user(name_of(rng_, id), 1));
    return out;
  }

  void stop_at_random_moments(const Mode& mode) {
    b_.write_bbs(new_bbs(mode.in_place));
    Files start = old_;
    start["USER.BBS"] = read_file(b_.path("USER.BBS"));
    // The run never stopped, and how long it takes.
    restore(b_, start);
    double seconds = 0;
    ASSERT_FALSE(run_killed(b_, mode.words, -1, {}, &seconds));
    const Files done = snapshot(b_);
    for (const auto& [name, bytes] : done) ASSERT_FALSE(is_leftover(name)) << name;
    ASSERT_NE("", differences(replaced_part(start), replaced_part(done)));
    expect_index_agrees(done);
    int committed_stops = 0, undone_stops = 0;
    for (int point = 0; point < points_; ++point) {
      restore(b_, start);
      // Most stops fall anywhere in the run; every fourth comes between
      // the commit and the last rename, a window too short to hit by time.
      std::map<std::string, std::string> env;
      long delay_us = static_cast<long>(rng_() % static_cast<unsigned>(seconds * 1e6 + 1));
      if (point % 4 == 3) {
        env["MIRA_CRASH_AT"] = "rename:" + std::to_string(rng_() % 29);
        delay_us = -1;
      }
      SCOPED_TRACE(std::string(mode.what) + " stop " + std::to_string(point) + " at " +
                   (delay_us < 0 ? env["MIRA_CRASH_AT"] : std::to_string(delay_us) + " us"));
      run_killed(b_, mode.words, delay_us, env);
      const Files stopped = snapshot(b_);
      const auto journal = stopped.find("USERS.MIRAJNL");
      const bool committed =
          journal != stopped.end() && journal->second.find("\nCOMMIT\n") != std::string::npos;
      committed_stops += committed;
      undone_stops += journal != stopped.end() && !committed;
      if (!committed) {
        expect_index_agrees(stopped);
        const Files part = replaced_part(stopped);
        if (mode.in_place) {
          // Each index file whole, old or new; the records keep their names.
          for (const auto& [name, bytes] : done) {
            if (!is_index(name)) continue;
            const auto now = stopped.find(name);
            const auto before = old_.find(name);
            EXPECT_TRUE(
                now != stopped.end() &&
                (now->second == bytes || (before != old_.end() && now->second == before->second)))
                << name << " neither the old file nor the new one";
          }
          EXPECT_EQ(old_.at("USERS.BAK"), part.at("USERS.BAK"));
        } else {
          EXPECT_TRUE(part == replaced_part(start) || part == replaced_part(done))
              << "a mix of old and new files: " << differences(part, replaced_part(start)) << "| "
              << differences(part, replaced_part(done));
        }
      }
      // A run stopped after it had put its files in place has nothing left
      // to do; a further run would be a second conversion.
      if (journal == stopped.end() && differences(done, stopped).empty()) continue;
      // The next run finishes or undoes the stopped one, then ends where a
      // run never stopped ends.
      ProcessOptions again;
      again.input = "Y";
      const ProcessResult r = b_.run(mode.words, again);
      if (journal != stopped.end()) {
        EXPECT_NE(std::string::npos,
                  r.out.find(committed ? "was completed: its new files are in place."
                                       : "was undone: the files it had not finished are removed."))
            << r.out;
      }
      EXPECT_EQ("", differences(done, snapshot(b_))) << r.out;
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("%s: %d stops, %d with a journal to undo, %d to finish\n", mode.what, points_,
                undone_stops, committed_stops);
  }

  Board b_;
  int users_ = 0;
  int points_ = 0;
  std::mt19937 rng_;
  std::vector<Bytes> old_bbs_;
  Files old_;
};

TEST_F(CrashConsistency, FullConversion) { stop_at_random_moments({"full", {}, false}); }
TEST_F(CrashConsistency, MidnightRefresh) { stop_at_random_moments({"MID", {"MID"}, true}); }
TEST_F(CrashConsistency, Update) { stop_at_random_moments({"UPDT", {"UPDT"}, false}); }

}  // namespace
}  // namespace mira::testing
