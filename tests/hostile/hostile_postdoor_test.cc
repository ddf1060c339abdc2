// After the door, on a board that changed while the caller was in it: the
// BBS packed its user file, or the nightly refresh holds the caller's record.
// What must not happen: another user's record written with the caller's
// password and counters, or the door's change lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/hostile/sample_call.h"

namespace mira::testing {
namespace {

constexpr std::size_t kRbbsRecord = 128;
constexpr std::size_t kUsersRecord = 400;

std::string rbbs_name(const std::string& name) { return name + std::string(31 - name.size(), ' '); }

int le16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                   static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The BBS packs its user file (or gives the caller's record to a new user)
// while the caller is in the door: record 2 then holds another user. miraback
// writes nothing but the freeing of the node, and says why.
TEST(HostilePostdoor, APackedRbbsUserFileGetsNothingOfTheCaller) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> pack;
    const char* holds;
  };
  const Case kCases[] = {
      {"record 1 removed by the pack", [](const std::string& f) { return f.substr(kRbbsRecord); },
       "holds BEN BAKER"},
      {"the caller's record given to a new user",
       [](const std::string& f) {
         return std::string(f).replace(kRbbsRecord, 31, rbbs_name("NEW USER"));
       },
       "holds NEW USER"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SampleCall b("rbbs172");
    ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
    ASSERT_EQ(rbbs_name("ANN ARCHER"), b.read("BBS/USERS").substr(kRbbsRecord, 31));
    b.call();
    ASSERT_EQ(std::vector<std::string>{"MIRABE.GO"}, b.flags());
    ASSERT_EQ(0, b.door().exit_code);
    const std::string packed = c.pack(b.read("BBS/USERS"));
    b.write("BBS/USERS", packed);
    const std::string users = b.read("PCB/USERS");
    const ProcessResult r = b.back();
    EXPECT_NE(std::string::npos, r.out.find(c.holds)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("only the node was freed")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("has updated")) << r.out;
    EXPECT_EQ(packed, b.read("BBS/USERS"));  // no other user's record written
    EXPECT_EQ(users, b.read("PCB/USERS"));
    EXPECT_EQ("  ", b.node_status(1));  // the node is free
  }
}

// The door stand-in changes the caller's record as a door does: under the
// record's lock. The nightly refresh holding that record (read, then written
// a second later) keeps the door waiting, and the door's change survives it.
TEST(HostilePostdoor, TheDoorStandInWaitsForTheRecordLock) {
  SampleCall b("opus110");
  ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
  b.call();
  ASSERT_EQ(std::vector<std::string>{"MIRABE01.GO"}, b.flags());
  const std::string refreshed = b.read("PCB/USERS").substr(kUsersRecord, kUsersRecord);
  const int fd = hold_lock(b.path("PCB/USERS"), kUsersRecord, kUsersRecord);  // record 2
  ASSERT_GE(fd, 0);
  std::thread refresh([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(static_cast<ssize_t>(kUsersRecord),
              ::pwrite(fd, refreshed.data(), kUsersRecord, kUsersRecord));
    ::close(fd);  // the lock goes with it
  });
  ProcessOptions bounded;
  bounded.timeout_ms = 15000;
  const ProcessResult door = b.door(bounded);
  refresh.join();
  EXPECT_EQ(0, door.exit_code) << door.err;
  const std::string after = b.read("PCB/USERS").substr(kUsersRecord, kUsersRecord);
  EXPECT_EQ(le16_at(refreshed, 113) + 3, le16_at(after, 113));  // files downloaded
  EXPECT_EQ(le16_at(refreshed, 111) + 1, le16_at(after, 111));  // files uploaded
}

}  // namespace
}  // namespace mira::testing
