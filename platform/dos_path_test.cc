/*
 * Checks the DOS-to-host path mapping against a real directory tree in a temporary directory. The
 * fixture maps drive C: to that tree through the environment, and its tests resolve DOS spellings
 * and compare the host path, the error number or the trace that comes back. Some tests add files
 * or set a default drive first, since the outcome depends on both directory contents and
 * environment. Forbidden characters in a single name part are tested without the fixture, as they
 * need no files.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using testing::error_of;
using testing::TempDir;

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(dir_.file("Pcb").c_str(), 0777);
    // The mixed-case names let an expected path show that the spelling on disk is returned, not
    // the one asked for.
    testing::write_file(dir_.file("Pcb/Users"), "");
    testing::write_file(dir_.file("Pcb/PCBOARD.DAT"), "");
    ::setenv("MIRA_DRIVE_C", dir_.path().c_str(), 1);
    ::unsetenv("MIRA_DEFAULT_DRIVE");
  }
  // The environment belongs to the whole process, so a mapping left here would reach the next
  // test.
  void TearDown() override {
    ::unsetenv("MIRA_DRIVE_C");
    ::unsetenv("MIRA_DEFAULT_DRIVE");
  }
  TempDir dir_;
};

TEST_F(DosPathTest, ResolvesDrivesSeparatorsAndCase) {
  struct Case {
    const char* dos;
    PathUse use;
    std::string host;
  };
  const Case kCases[] = {
      {"C:\\PCB\\USERS", PathUse::kExisting, dir_.file("Pcb/Users")},  // case folded
      {"c:/pcb/users", PathUse::kExisting, dir_.file("Pcb/Users")},    // either separator
      {"C:\\PCB\\PCBOARD.DAT", PathUse::kExisting, dir_.file("Pcb/PCBOARD.DAT")},
      {"C:PCB\\USERS", PathUse::kExisting, dir_.file("Pcb/Users")},      // drive-relative
      {"C:\\PCB\\new.go", PathUse::kCreate, dir_.file("Pcb/NEW.GO")},    // created upper case
      {"C:\\PCB\\Users", PathUse::kCreate, dir_.file("Pcb/Users")},      // existing keeps its name
      {"C:\\PCB\\\\USERS", PathUse::kExisting, dir_.file("Pcb/Users")},  // doubled separator
      {"C:\\", PathUse::kExisting, dir_.path()},                         // the drive's root
      {"C:\\PCB\\..\\PCB\\.\\USERS", PathUse::kExisting, dir_.file("Pcb/Users")},
  };
  for (const Case& c : kCases) {
    // Names the failing row, as all rows share one assertion.
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(c.host, resolve_dos_path(c.dos, c.use));
  }
}

TEST_F(DosPathTest, RootOfTheCurrentDrive) {
  // kCreate lets the path resolve without such a file at the host's root. The 12 characters
  // compared are the full length of "/PCBOARD.SYS".
  EXPECT_EQ("/PCBOARD.SYS", resolve_dos_path("\\PCBOARD.SYS", PathUse::kCreate).substr(0, 12));
  ::setenv("MIRA_DEFAULT_DRIVE", "C", 1);
  EXPECT_EQ(dir_.file("Pcb/Users"), resolve_dos_path("\\PCB\\USERS"));
}

TEST_F(DosPathTest, RelativePathsStayRelative) {
  EXPECT_EQ("MIRABE.ERR", resolve_dos_path("Mirabe.err", PathUse::kCreate).substr(0));
}

TEST_F(DosPathTest, Errors) {
  // Needs a host file system that tells case apart; otherwise both writes reach one file and
  // "Twin" has a single match.
  testing::write_file(dir_.file("Pcb/twin"), "");
  testing::write_file(dir_.file("Pcb/TWIN"), "");
  struct Case {
    const char* dos;
    int error;
  };
  const Case kCases[] = {
      {"Q:\\X", kPathNotFound},                 // unmapped drive
      {"", kBadFileName},                       // nothing to open
      {"C:\\PCB\\Twin", kPathFileAccessError},  // two case-only matches, none exact
      {"C:\\PCB\\A*B", kBadFileName},           // characters DOS forbids
      {"C:\\PCB\\A?", kBadFileName},
      {"C:\\PCB\\A|B", kBadFileName},
      {"C:\\PCB\\A\x01", kBadFileName},
      {"C:\\PCB\\A:B", kBadFileName},
      {"C:\\..\\ETC", kPathNotFound},  // no climbing above the drive's root
      {"C:\\PCB\\..\\..\\X", kPathNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(c.error, error_of([&] { resolve_dos_path(c.dos); }));
  }
  EXPECT_EQ(dir_.file("Pcb/twin"), resolve_dos_path("C:\\PCB\\twin"));  // exact case wins
}

TEST_F(DosPathTest, TraceTellsHowAPathWasMapped) {
  testing::write_file(dir_.file("Pcb/twin"), "");
  testing::write_file(dir_.file("Pcb/TWIN"), "");
  const DosPathTrace mapped = trace_dos_path("c:\\pcb\\users");
  EXPECT_EQ('C', mapped.drive);
  EXPECT_EQ("MIRA_DRIVE_C", mapped.variable);
  EXPECT_EQ(dir_.path(), mapped.root);
  EXPECT_EQ(dir_.file("Pcb/Users"), mapped.host_path);
  EXPECT_EQ(0, mapped.error);

  // Relies on MIRA_DRIVE_D being unset where the tests start, since the fixture sets only C.
  const DosPathTrace unmapped = trace_dos_path("D:\\PCB\\PWRD");
  EXPECT_EQ('D', unmapped.drive);
  EXPECT_EQ("MIRA_DRIVE_D", unmapped.variable);
  EXPECT_EQ("", unmapped.root);
  EXPECT_EQ(kPathNotFound, unmapped.error);

  const DosPathTrace twins = trace_dos_path("C:\\PCB\\Twin");
  EXPECT_EQ(kPathFileAccessError, twins.error);
  // Directory entries come in no fixed order, so a copy is sorted before comparing; upper case
  // sorts first, putting "TWIN" before "twin".
  std::vector<std::string> names = twins.case_twins;
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{dir_.file("Pcb/TWIN"), dir_.file("Pcb/twin")}), names);

  ::setenv("MIRA_DEFAULT_DRIVE", "E", 1);  // a default drive without its mapping
  // The drive is reported even though its lookup fails, so the trace can still tell which mapping
  // was wanted.
  const DosPathTrace rooted = trace_dos_path("\\PCB");
  EXPECT_TRUE(rooted.default_drive);
  EXPECT_EQ('E', rooted.drive);
  EXPECT_EQ(kPathNotFound, rooted.error);
}

TEST(NamePart, RejectsWhatDosForbids) {
  for (const char* bad :
       {"/", "\\", "*", "?", ":", "\x07", "<", "|", "+", ",", ";", "=", "[", "]", "\""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(check_name_part(bad), RunError);
  }
  EXPECT_NO_THROW(check_name_part("A"));
  EXPECT_NO_THROW(check_name_part("9"));
  // 0x84 is negative where char is signed, so a control-code test of the form c < 0x20 must work
  // on the unsigned value or it would refuse this name.
  EXPECT_NO_THROW(check_name_part("\x84"));  // code page characters are allowed
}

}  // namespace
}  // namespace mira
