// The install tree and the Debian package: what `cmake --install` puts under
// DESTDIR, that the installed mirasample finds its installed data, and the
// package CPack builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/system/system_helpers.h"

namespace mira {
namespace {

namespace fs = std::filesystem;
using mira::testing::find_on_path;
using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::run_process;
using mira::testing::TempDir;

// Paths relative to DESTDIR, with no leading slash. Both tests below read this set, so a newly
// installed file has to be entered here before either can vouch for it.
const std::set<std::string> kInstalled = {
    "usr/bin/mirabend",
    "usr/bin/miraconv",
    "usr/bin/miraback",
    "usr/bin/miradump",
    "usr/bin/mirasample",
    "usr/bin/miracheck",
    "usr/bin/mira-door-standin",
    "usr/bin/miraline",
    "usr/share/man/man1/mirabend.1.gz",
    "usr/share/man/man1/miraconv.1.gz",
    "usr/share/man/man1/miraback.1.gz",
    "usr/share/man/man1/miradump.1.gz",
    "usr/share/man/man1/mirasample.1.gz",
    "usr/share/man/man1/miracheck.1.gz",
    "usr/share/man/man1/mira-door-standin.1.gz",
    "usr/share/man/man1/miraline.1.gz",
    "usr/share/doc/mira/README.md",
    "usr/share/doc/mira/copyright",
    "usr/share/doc/mira/changelog.gz",
    "usr/share/doc/mira/INSTALL.md",
    "usr/share/doc/mira/SAMPLES.md",
    "usr/share/doc/mira/examples/DOOR.BAT",
    "usr/share/doc/mira/examples/EVENT.BAT",
    "usr/share/doc/mira/examples/mira-door.sh",
    "usr/share/doc/mira/examples/mira-in.sh",
    "usr/share/doc/mira/examples/mira-nightly.sh",
    "usr/share/doc/mira/examples/dosemu2/dosemurc",
    "usr/share/doc/mira/examples/dosemu2/USERHOOK.BAT",
    "usr/share/doc/mira/examples/miraline/mira-node.sh",
    "usr/share/doc/mira/examples/miraline/mira-telnet.socket",
    "usr/share/doc/mira/examples/miraline/mira-telnet@.service",
    "usr/share/doc/mira/examples/miraline/mira-serial@.service",
    "usr/share/mira/samples/levels.txt",
    "usr/share/mira/samples/users.txt",
    "usr/share/mira/samples/nodes.txt",
};

// Walks the whole tree and returns paths relative to dir, in the form kInstalled has:
// <dir>/usr/bin/miraconv gives "usr/bin/miraconv". An empty directory leaves no trace in the
// result.
std::set<std::string> files_below(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

TEST(Install, PutsProgramsManPagesDocsAndSamplesUnderDestdir) {
  TempDir dest;
  ProcessOptions opts;
  // DESTDIR goes in front of the prefix, so --prefix /usr writes to <dest>/usr and the machine's
  // own /usr stays as it is.
  opts.env["DESTDIR"] = dest.path();
  ProcessResult r =
      run_process(MIRA_TEST_CMAKE, {"--install", MIRA_TEST_BUILD_DIR, "--prefix", "/usr"}, opts);
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  // Equality of the sets works both ways: a file that is missing fails, and so does an extra one
  // that nobody listed.
  EXPECT_EQ(kInstalled, files_below(dest.path()));
  for (const char* p :
       {"bin/mirabend", "bin/miraconv", "bin/miraback", "bin/miradump", "bin/mirasample",
        "bin/miracheck", "bin/mira-door-standin", "bin/miraline",
        "share/doc/mira/examples/mira-door.sh", "share/doc/mira/examples/miraline/mira-node.sh",
        "share/doc/mira/examples/mira-in.sh", "share/doc/mira/examples/mira-nightly.sh"}) {
    const auto perms = fs::status(dest.path() + "/usr/" + p).permissions();
    // The execute bit for others is tested, not the owner's, so a program installed for its owner
    // alone fails.
    EXPECT_NE(fs::perms::none, perms & fs::perms::others_exec) << p;
  }
  // The licence in Debian's copyright format, the holder as LICENSE names it.
  const std::string copyright = mira::testing::read_file(dest.file("usr/share/doc/mira/copyright"));
  EXPECT_NE(std::string::npos,
            copyright.find("Copyright: 2026 The mira developers\nLicense: Expat\n Permission is"));
  // In this format a continuation line begins with a space and an empty line within a field is
  // written as " .".
  EXPECT_NE(std::string::npos, copyright.find("\n .\n THE SOFTWARE IS PROVIDED"));
  // The DOS batch files keep their CR LF line ends.
  const std::string door =
      mira::testing::read_file(dest.file("usr/share/doc/mira/examples/DOOR.BAT"));
  // Position 0 means that the file begins with this line; a file converted to plain LF would not
  // match the CR LF.
  EXPECT_EQ(0u, door.find("@ECHO OFF\r\n"));

  // The installed mirasample reads the installed sample data.
  r = run_process(dest.path() + "/usr/bin/mirasample", {dest.file("boards")});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // The install was made for /usr, yet the data is found below dest: a lookup in the fixed
  // /usr/share would print another path and fail here.
  EXPECT_NE(std::string::npos,
            r.out.find("(sample data from " + dest.path() + "/usr/share/mira/samples)"));
  EXPECT_TRUE(mira::testing::path_exists(dest.file("boards/max102/BBS/USER.BBS")));
}

TEST(Install, BuildsADebianPackage) {
  const std::string dpkg_deb = find_on_path("dpkg-deb");
  if (dpkg_deb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir out;
  ProcessOptions opts;
  // Packaging gets 110 seconds instead of the default 30, after which run_process kills the child.
  opts.timeout_ms = 110000;
  ProcessResult r =
      run_process(MIRA_TEST_CPACK,
                  {"-G", "DEB", "--config", std::string(MIRA_TEST_BUILD_DIR) + "/CPackConfig.cmake",
                   "-B", out.path()},
                  opts);
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  // The output directory is fresh, so a .deb found in it comes from this run. An empty string
  // afterwards means that CPack reported success without leaving a package there.
  std::string deb;
  for (const auto& e : fs::directory_iterator(out.path()))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << r.out;

  r = run_process(dpkg_deb, {"-f", deb, "Package", "Version", "Maintainer"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // Asked for more than one field, dpkg-deb puts the field's name before each value. MIRA_VERSION
  // has to be a string literal, as it is joined to its neighbours by the preprocessor's
  // adjacent-literal rule.
  EXPECT_EQ("Package: mira\nVersion: " MIRA_VERSION
            "\nMaintainer: mira developers <mira@users.noreply.invalid>\n",
            r.out);
  r = run_process(dpkg_deb, {"-c", deb});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // The space and "./" before the name and the line end after it make the whole path match, not a
  // part of a longer one. Unlike the DESTDIR test, this one does not notice extra files in the
  // package.
  for (const std::string& f : kInstalled)
    EXPECT_NE(std::string::npos, r.out.find(" ./" + f + "\n")) << f;
}

}  // namespace
}  // namespace mira
