// miraconv run as a process on small boards: start-up texts, the full
// conversion of each BBS type, the question before a users file is
// replaced, MID, UPDT and the error handler.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tests/convert/board.h"

namespace mira::testing {
namespace {

const std::string kBanner =
    "MIRACONV v1.3\n\n"
    "A conversion utility that converts the users' file from OPUS v1.10, Max v1.00\n"
    "& v1.02 and RBBS 17.2 & compatible formats to that of PCBoard 14.x.\n\n"
    "";
const std::string kClosing =
    "\nFor help, see Support in the README; miracheck -c<config file> checks a board.\n";
const std::string kBadPaths =
    "\nI'm sorry, but you specified bad file(s)/path(s) on the Commandline.\n\n" + kClosing;
std::string unexpected(int number) {
  return "\nSorry, an unexpected error occurred.  Write down the following number\n"
         "and report it on the project's issue tracker (see the README): " +
         std::to_string(number) + " \n\n" + kClosing;
}
// The same error where the line before it names a cause the sysop can mend.
std::string mendable(int number) {
  return "\nSorry, an unexpected error occurred.  Write down the following number\n"
         "and mend the cause named above (see Support in the README): " +
         std::to_string(number) + " \n\n" + kClosing;
}
const Bytes kMask = {3, 0, 0, 0, 192};  // "XX", 36 blanks, "XX"

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A users record as the full conversion creates it for OPUS or Maximus on
// 1994-03-07 at 21:05, before the mapped fields are filled in.
Bytes new_record_defaults() {
  Bytes r(400, 0);
  poke(r, 87, "940307");
  poke(r, 93, "21:05");
  poke(r, 98, "NZ");
  poke(r, 101, "940307");
  poke(r, 123, std::string(30, ' '));
  poke(r, 153, padded("MIRABEND V1.3", 30));
  poke(r, 185, "000000");
  poke(r, 198, text(kMask, 0, 5));
  poke(r, 203, text(kMask, 0, 5));
  poke(r, 224, "N");
  return r;
}

void put_bytes(Bytes& r, std::size_t at, const Bytes& b) {
  std::copy(b.begin(), b.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(ConvertStartUp, UsageWhenNoConfigurationPathResults) {
  const std::string usage = std::string(79, '_') +
                            "\nCommand line Parameter error!\n\nUsage:\n\n"
                            "MIRACONV -c[Loc/name of Mirabend Config File] [MID] [UPDT]\n\n"
                            "Example:\n   MIRACONV -cC:\\PCB\\BENDMI1.CFG mid\n\n"
                            "Include the `mid' when executed in the midnight event.\n"
                            "Specify UPDT if you are updating the PCBoard Users file after\n"
                            "having deleted users from your MAIN BBS USER file.\n";
  const std::vector<std::vector<std::string>> kCommandLines = {
      {}, {"mid"}, {"-c"}, {"-cA.CFG", "/c"}};  // a later -c alone empties the path
  for (const auto& words : kCommandLines) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const ProcessResult r = run_process(program_path("miraconv"), words);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(kBanner + usage + kClosing, r.out);
  }
}

TEST(ConvertStartUp, MissingFileMessagesNameThePathAfterTwoBells) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN")});
  const std::string cfg = b.path("CONV.CFG");
  std::string upper_cfg = cfg + "X";
  for (char& c : upper_cfg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  {
    const ProcessResult r = run_process(program_path("miraconv"), {"-c" + cfg + "x"});
    EXPECT_EQ(kBanner + "\a\aThe Config File you specified, namely " + upper_cfg +
                  " does not exist.\n" + upper_cfg + " (" + cfg + "X): there is no such file.\n",
              r.out);
  }
  write_file(cfg, crlf_lines({b.prefix(), b.path("USER.BBS"), b.path("NO.DAT"), "1"}));
  EXPECT_EQ(kBanner + "\a\aThe PCB DATAFILE you specified, namely " + b.path("NO.DAT") +
                " does not exist.\n" + b.path("NO.DAT") + ": there is no such file.\n",
            b.run({}).out);
  write_file(cfg, crlf_lines({b.prefix(), b.path("NO.BBS"), b.path("PCBOARD.DAT"), "1"}));
  EXPECT_EQ(kBanner + "\a\aThe main BBS User file you specified, namely " + b.path("NO.BBS") +
                " does not exist.\n" + b.path("NO.BBS") + ": there is no such file.\n",
            b.run({}).out);
  EXPECT_FALSE(path_exists(b.path("USERS")));
}

TEST(ConvertStartUp, ErrorHandlerMessages) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN")});
  // A configuration file of three lines: reading the fourth is error 62.
  write_file(b.path("CONV.CFG"),
             crlf_lines({b.prefix(), b.path("USER.BBS"), b.path("PCBOARD.DAT")}));
  ProcessResult r = b.run({});
  // The cause is one a sysop mends: the line above the message names the
  // file, and nothing asks for a fault report.
  std::string upper = b.path("CONV.CFG");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(kBanner + upper + " (" + b.path("CONV.CFG") +
                "): the file ends before a line the program needs.\n" + mendable(62),
            r.out);
  EXPECT_EQ(0, r.exit_code);
  // A users file in a directory that does not exist: a bad path (76).
  b.write_setup();
  std::string dat = read_file(b.path("PCBOARD.DAT"));
  dat.replace(dat.find(b.path("USERS")), b.path("USERS").size(), b.path("NODIR/USERS"));
  write_file(b.path("PCBOARD.DAT"), dat);
  r = b.run({});
  EXPECT_TRUE(ends_with(r.out, "Parsing PCBOARD.DAT...\n" + b.path("NODIR/USERS") +
                                   ": the directory it lies in does not exist.\n" + kBadPaths))
      << r.out;
}

TEST(ConvertStartUp, NoRecordsToConvert) {
  for (const std::string type : {"1", "5"}) {  // an empty OPUS file; a type code not known
    SCOPED_TRACE(type);
    Board b;
    b.type = type;
    b.write_setup();
    b.write_bbs({type == "1" ? Bytes(1023, 'A') : opus_user("ANN")});
    const ProcessResult r = b.run({});
    EXPECT_TRUE(ends_with(
        r.out, "Parsing PCBOARD.DAT...\nThere weren't any records to convert.\n" + kClosing))
        << r.out;
    EXPECT_FALSE(path_exists(b.path("USERS")));
    EXPECT_FALSE(path_exists(b.path("PCBNDX.A")));
  }
}

TEST(FullConversion, OpusFieldByField) {
  Board b;
  b.write_setup();
  Bytes ann = opus_user("ann" + std::string(33, ' '));
  poke(ann, 36, std::string("Springfield\0xx", 14));
  poke(ann, 72, "secret  ");
  poke(ann, 88, std::string("555-123-4567-89\0", 16));
  poke16(ann, 136, 300);  // calls
  ann[138] = 100;         // security level
  poke16(ann, 156, 45);   // minutes used
  poke32(ann, 160, 100);  // KB uploaded
  poke32(ann, 164, 3);    // KB downloaded
  poke16(ann, 168, 1);    // KB downloaded today
  ann[173] = 23;          // page length
  b.write_bbs({ann, opus_user(std::string("john doe\0LEFTOVER", 17)), opus_user("9LIVES")});
  const ProcessResult r = b.run({});
  EXPECT_TRUE(ends_with(r.out, "\n\nConversion of 3 records was successful.\n" + kClosing))
      << r.out;

  Bytes expected = new_record_defaults();
  poke(expected, 0, padded("ANN", 25));
  poke(expected, 25, padded("SPRINGFIELD", 24));
  poke(expected, 49, padded("SECRET", 12));
  poke(expected, 74, "555-123-4567-");
  expected[107] = 100;
  poke16(expected, 108, 300);
  expected[110] = 23;
  put_bytes(expected, 115, mbf(1024));
  poke16(expected, 183, 45);
  put_bytes(expected, 193, kMask);
  put_bytes(expected, 208, mbf(3072));
  put_bytes(expected, 216, mbf(102400));
  ASSERT_EQ(1200u, b.users().size());
  EXPECT_EQ(expected, b.users_record(1));
  EXPECT_EQ(padded("JOHN DOE", 25), text(b.users_record(2), 0, 25));

  // A name that sorts before A is filed in PCBNDX.A, as PCBoard files it.
  EXPECT_EQ(index_entry(1, "ANN") + index_entry(3, "9LIVES"), b.index('A'));
  EXPECT_EQ(index_entry(2, "JOHN DOE"), b.index('J'));
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_TRUE(path_exists(b.path(std::string("PCBNDX.") + c)));
  EXPECT_FALSE(path_exists(b.path("PCBNDX.9")));
}

TEST(FullConversion, RbbsFieldByField) {
  Board b;
  b.type = "4";
  b.write_setup();
  Bytes jane = rbbs_user(padded("Jane Roe", 31));
  poke(jane, 31, padded("pw", 15));
  poke16(jane, 46, 300);  // security above 255
  poke16(jane, 48, 12);
  jane[60] = 23;  // page length, in the user options
  poke(jane, 62, padded("Boston", 24));
  poke(jane, 86, "ABC");
  poke_float(jane, 93, 1024.0f);  // bytes, not kilobytes
  poke_float(jane, 97, 5000.0f);
  poke_float(jane, 101, 102400.0f);
  jane[119] = 91;
  jane[120] = 4;
  jane[121] = 7;
  poke16(jane, 122, 7);   // files downloaded
  poke16(jane, 124, 9);   // files uploaded
  poke16(jane, 126, 33);  // minutes used
  Bytes low = rbbs_user("LOW");
  poke16(low, 46, -5);
  low[119] = 5;
  low[120] = 12;
  low[121] = 31;
  b.write_bbs({jane, low});
  const ProcessResult r = b.run({});
  EXPECT_TRUE(ends_with(r.out, "Conversion of 2 records was successful.\n" + kClosing)) << r.out;

  Bytes expected(400, 0);
  poke(expected, 0, padded("JANE ROE", 25));
  poke(expected, 25, padded("BOSTON", 24));
  poke(expected, 49, padded("PW", 12));
  poke(expected, 87, "940307");  // no time of last call, no telephone
  poke(expected, 98, "NZ");
  poke(expected, 101, "910407");
  expected[107] = 255;
  poke16(expected, 108, 12);
  expected[110] = 23;
  poke16(expected, 111, 9);
  poke16(expected, 113, 7);
  put_bytes(expected, 115, mbf(1024));
  poke(expected, 123, padded("ABC", 30));
  poke(expected, 153, padded("MIRABEND V1.3", 30));
  poke16(expected, 183, 33);
  poke(expected, 185, "000000");
  put_bytes(expected, 193, kMask);
  put_bytes(expected, 198, kMask);
  put_bytes(expected, 203, kMask);
  put_bytes(expected, 208, mbf(5000));
  put_bytes(expected, 216, mbf(102400));
  poke(expected, 224, "N");
  expected[393] = 32;
  EXPECT_EQ(expected, b.users_record(1));
  const Bytes second = b.users_record(2);
  EXPECT_EQ(0, second[107]);
  EXPECT_EQ("051231", text(second, 101, 6));
  EXPECT_EQ(kMask, slice(second, 193, 5));
  EXPECT_EQ(index_entry(1, "JANE ROE"), b.index('J'));
  EXPECT_EQ(index_entry(2, "LOW"), b.index('L'));
}

// Maximus on C:\ paths through MIRA_DRIVE_C; the backup of USERS.DAT is
// USERS.BAK beside it.
TEST(FullConversion, MaximusOnDosPaths) {
  TempDir dir;
  ASSERT_EQ(0, ::mkdir((dir.path() + "/PCB").c_str(), 0777));
  write_file(dir.file("PCB/CONV.CFG"),
             crlf_lines({"C:\\PCB\\", "C:\\PCB\\USER.BBS", "C:\\PCB\\PCBOARD.DAT", "3"}));
  std::vector<std::string> dat(110, "-");
  dat[27] = "C:\\PCB\\";
  dat[28] = "C:\\PCB\\USERS.DAT";
  write_file(dir.file("PCB/PCBOARD.DAT"), crlf_lines(dat));
  Bytes john = max_user(std::string("John Doe\0LEFTOVER", 17));
  poke(john, 36, "Oslo");
  poke(john, 93, "47-1234-5678-99");
  poke(john, 112, "Pass");
  poke16(john, 128, 3);   // calls
  poke16(john, 140, 5);   // privilege: security 25
  poke16(john, 166, 20);  // KB uploaded
  poke16(john, 168, 3);   // KB downloaded
  poke16(john, 170, 1);   // KB today
  john[175] = 40;         // page length
  write_bytes(dir.file("PCB/USER.BBS"), john);
  ProcessOptions options;
  options.env = {{"MIRA_DRIVE_C", dir.path()}, {"MIRA_FAKE_NOW", "1994-03-07 21:05:09"}};
  ProcessResult r = run_process(program_path("miraconv"), {"-cC:\\PCB\\CONV.CFG"}, options);
  EXPECT_TRUE(ends_with(r.out, "Conversion of 1 record was successful.\n" + kClosing)) << r.out;
  const Bytes users = read_bytes(dir.file("PCB/USERS.DAT"));
  ASSERT_EQ(400u, users.size());
  EXPECT_EQ(padded("JOHN DOE", 25), text(users, 0, 25));
  EXPECT_EQ(padded("OSLO", 24), text(users, 25, 24));
  EXPECT_EQ(padded("PASS", 12), text(users, 49, 12));
  EXPECT_EQ("47-1234-5678-", text(users, 74, 13));
  EXPECT_EQ(25, users[107]);
  EXPECT_EQ(3, users[108]);
  EXPECT_EQ(40, users[110]);
  EXPECT_EQ(mbf(1024), slice(users, 115, 8));
  EXPECT_EQ(mbf(3072), slice(users, 208, 8));
  EXPECT_EQ(mbf(20480), slice(users, 216, 8));
  EXPECT_EQ(Bytes(2, 0), slice(users, 183, 2));  // Maximus: no minutes used
  EXPECT_EQ(index_entry(1, "JOHN DOE"), read_file(dir.file("PCB/PCBNDX.J")));

  // Again, over the non-empty file: Y keeps a copy as USERS.BAK.
  options.input = "Y";
  r = run_process(program_path("miraconv"), {"-cC:\\PCB\\CONV.CFG"}, options);
  EXPECT_NE(std::string::npos, r.out.find("Do you wish to CONTINUE (Y/N)? \n")) << r.out;
  EXPECT_EQ(users, read_bytes(dir.file("PCB/USERS.BAK")));
  EXPECT_EQ(users, read_bytes(dir.file("PCB/USERS.DAT")));
}

TEST(FullConversion, Maximus100SaysYesAndEndsWithoutFinalLines) {
  Board b;
  b.type = "2";
  b.write_setup();
  Bytes bad = max_user("BAD");
  poke16(bad, 140, 236);  // security 256
  b.write_bbs({max_user("ANN"), max_user("BOB")});
  ProcessResult r = b.run({});
  EXPECT_TRUE(ends_with(r.out,
                        "    Now converting record number 1\nYes, it did it.\n"
                        "    Now converting record number 2\nYes, it did it.\n"))
      << r.out;
  EXPECT_EQ(800u, b.users().size());

  // A privilege out of range stops the run with error 5, and the run is
  // undone: the users file and the index stay as they were.
  b.type = "3";
  b.write_setup();
  b.write_bbs({max_user("ANN"), bad, max_user("CID")});
  write_file(b.path("USERS"), "");
  const std::string index_a = b.index('A');
  r = b.run({});
  EXPECT_TRUE(ends_with(r.out, "    Now converting record number 1\n" + unexpected(5))) << r.out;
  EXPECT_EQ(0u, b.users().size());
  EXPECT_EQ(index_a, b.index('A'));
}

// A full conversion that fails leaves the board's files as it found them:
// no users file where there was none, no index, nothing beside them. An
// index directory that does not exist is a bad path, found before any
// record is converted.
TEST(FullConversion, AFailedConversionLeavesTheBoardAsItWas) {
  struct Case {
    const char* what;
    const char* index_prefix;  // PCBOARD.DAT line 28, under the board's folder
    int privilege;             // of the second Maximus 1.02 user
    std::string shown;         // the end of the screen
  };
  const Case kCases[] = {
      {"privilege below -20", "", -21, "    Now converting record number 1\n" + unexpected(5)},
      {"index prefix in a missing directory", "NOPE/", 5,
       std::string("/NOPE/PCBNDX.A: the directory it lies in does not exist.\n") + kBadPaths},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Board b;
    b.type = "3";
    b.write_setup();
    std::string dat = read_file(b.path("PCBOARD.DAT"));
    const std::string prefix_line = b.prefix() + "\r\n";
    dat.replace(dat.find(prefix_line), prefix_line.size(), b.prefix() + c.index_prefix + "\r\n");
    write_file(b.path("PCBOARD.DAT"), dat);
    Bytes second = max_user("BOB");
    poke16(second, 140, c.privilege);
    b.write_bbs({max_user("ANN"), second, max_user("CID")});
    std::vector<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(b.dir.path()))
      before.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());

    const ProcessResult r = b.run({});
    EXPECT_TRUE(ends_with(r.out, c.shown)) << r.out;
    std::vector<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(b.dir.path()))
      after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
  }
}

TEST(FullConversion, NonEmptyUsersFileIsReplacedOnlyAfterYes) {
  struct Case {
    const char* what;
    std::string input;
    std::map<std::string, std::string> env;
    bool replaced;
  };
  const Case kCases[] = {
      {"N", "N", {}, false},
      {"other keys, then y", "x\r?y", {}, true},
      {"no keyboard: input ended", "", {}, false},
      {"console off", "Y", {{"MIRA_CONSOLE", "none"}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN"), opus_user("AL")});
    const std::string old_users(400, 'Q');
    write_file(b.path("USERS"), old_users);
    write_file(b.path("PCBNDX.A"), "OLD INDEX");
    ProcessOptions options;
    options.input = c.input;
    options.env = c.env;
    const ProcessResult r = b.run({}, options);
    if (c.env.empty()) {
      EXPECT_NE(std::string::npos,
                r.out.find("Parsing PCBOARD.DAT...\n"
                           "****  CAUTION - The target PCBoard 14.x userfile is not empty.\n\n"
                           "Do you wish to CONTINUE (Y/N)? \n"));
    }
    if (c.replaced) {
      EXPECT_EQ(old_users, read_file(b.path("USERS.BAK")));
      EXPECT_EQ(800u, b.users().size());
      EXPECT_EQ(index_entry(1, "ANN") + index_entry(2, "AL"), b.index('A'));
    } else {
      if (c.env.empty())
        EXPECT_TRUE(ends_with(r.out, "\nConversion safely aborted.\n" + kClosing)) << r.out;
      else
        EXPECT_EQ("", r.out);
      EXPECT_EQ(old_users, read_file(b.path("USERS")));
      EXPECT_EQ("OLD INDEX", b.index('A'));
      EXPECT_FALSE(path_exists(b.path("USERS.BAK")));
      EXPECT_FALSE(path_exists(b.path("PCBNDX.B")));
    }
  }
}

TEST(FullConversion, FailedBackupLeavesUsersFileAndIndexAlone) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"UPDT"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN")});
    const std::string old_users = std::string("ANN") + std::string(397, ' ');
    write_file(b.path("USERS"), old_users);
    write_file(b.path("PCBNDX.A"), "OLD INDEX");
    ASSERT_EQ(0, ::mkdir(b.path("USERS.BAK").c_str(), 0777));  // the copy cannot be made
    ProcessOptions options;
    options.input = "Y";
    const ProcessResult r = b.run(words, options);
    EXPECT_TRUE(ends_with(r.out, kBadPaths)) << r.out;
    EXPECT_EQ(old_users, read_file(b.path("USERS")));
    EXPECT_EQ("OLD INDEX", b.index('A'));
  }
}

TEST(FullConversion, MoreRecordsThanTheIndexCanNumberAreRefused) {
  Board b;
  b.type = "4";
  b.write_setup();
  b.write_bbs({rbbs_user("ANN")});
  ASSERT_EQ(0, ::truncate(b.path("USER.BBS").c_str(), 32768 * 128));
  const ProcessResult r = b.run({});
  EXPECT_TRUE(ends_with(r.out, "Parsing PCBOARD.DAT...\n" + unexpected(6))) << r.out;
  EXPECT_FALSE(path_exists(b.path("USERS")));
  EXPECT_FALSE(path_exists(b.path("PCBNDX.A")));
}

// MID refreshes the mapped fields of existing records, keeps the rest, and
// gives the defaults to empty slots and records the users file lacks.
TEST(Midnight, RefreshesInPlaceAndCreatesMissingRecords) {
  Board b;
  b.write_setup();
  Bytes ann = opus_user("ANN");
  poke16(ann, 156, 12);
  b.write_bbs({ann, opus_user("BOB"), opus_user("CY")});
  Bytes old(400, 0);
  poke(old, 0, padded("OLD NAME", 25));
  poke(old, 87, "900101");
  poke(old, 153, padded("KEEP ME", 30));
  old[193] = 0x10;
  poke(old, 198, "\x55\x55\x55\x55\x55");
  poke16(old, 183, 99);
  Bytes slot(400, 0);
  poke(slot, 87, "JUNKJU");  // an empty slot: its name begins with a zero byte
  write_bytes(b.path("USERS"), join({old, slot}));
  const ProcessResult r = b.run({"MID"});
  EXPECT_EQ(std::string::npos, r.out.find("CAUTION"));
  EXPECT_TRUE(ends_with(r.out, "Conversion of 3 records was successful.\n" + kClosing)) << r.out;
  ASSERT_EQ(1200u, b.users().size());
  const Bytes first = b.users_record(1);
  EXPECT_EQ(padded("ANN", 25), text(first, 0, 25));
  EXPECT_EQ("900101", text(first, 87, 6));
  EXPECT_EQ(padded("KEEP ME", 30), text(first, 153, 30));
  EXPECT_EQ((Bytes{0x13, 0, 0, 0, 192}), slice(first, 193, 5));  // bits gained, none lost
  EXPECT_EQ(Bytes(5, 0x55), slice(first, 198, 5));
  EXPECT_EQ(12, first[183]);
  for (std::size_t n : {2, 3}) {
    SCOPED_TRACE(n);
    const Bytes rec = b.users_record(n);
    EXPECT_EQ("940307", text(rec, 87, 6));
    EXPECT_EQ(padded("MIRABEND V1.3", 30), text(rec, 153, 30));
  }
  EXPECT_EQ(index_entry(3, "CY"), b.index('C'));
}

// A MID stopped by kill -9 while its write made the users file grow leaves
// the start of a record, cut at a page boundary. The next MID makes that
// record from the defaults, as a run that was never stopped did: the same
// file as from the whole records alone.
TEST(Midnight, ARecordCutShortAtTheEndIsMadeAnew) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN"), opus_user("BOB"), opus_user("CY")});
  Bytes old(400, 0);
  poke(old, 0, padded("ANN", 25));
  Bytes cut(112, 0);
  poke(cut, 0, padded("BOB", 25));
  write_bytes(b.path("USERS"), old);
  b.run({"MID"});
  const Bytes whole = b.users();
  write_bytes(b.path("USERS"), join({old, cut}));
  b.run({"MID"});
  ASSERT_EQ(1200u, whole.size());
  EXPECT_EQ(whole, b.users());
}

// A nightly event run with its output closed: the console text goes nowhere,
// never into the first file the run opens (the BBS user file, the users
// file, an index file).
TEST(Midnight, ClosedStandardDescriptorsReachNoFile) {
  auto run_mid = [](const std::vector<int>& closed, Bytes& users, std::string& index) {
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN"), opus_user("BOB")});
    const Bytes bbs = read_bytes(b.path("USER.BBS"));
    ProcessOptions options;
    options.closed_descriptors = closed;
    b.run({"MID"}, options);
    EXPECT_EQ(bbs, read_bytes(b.path("USER.BBS")));
    users = b.users();
    index = b.index('A') + b.index('B');
  };
  Bytes expected_users;
  std::string expected_index;
  run_mid({}, expected_users, expected_index);
  ASSERT_EQ(800u, expected_users.size());
  for (const std::vector<int>& closed : {std::vector<int>{1}, {0, 1}, {0, 1, 2}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    Bytes users;
    std::string index;
    run_mid(closed, users, index);
    EXPECT_EQ(expected_users, users);
    EXPECT_EQ(expected_index, index);
  }
}

// UPDT after BOB was deleted and DAVE, 9LIVES and *STAR were added.
TEST(Update, CarriesRecordsOverInTheNewOrderAndRebuildsTheIndex) {
  Board b;
  b.write_setup();
  Bytes carol = opus_user("CAROL");
  poke16(carol, 156, 50);  // the BBS's minutes used: an update keeps PCBoard's
  b.write_bbs({opus_user("ALICE"), opus_user("BOB"), carol});
  ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 3 records was successful.\n" + kClosing));
  Bytes old = b.users();
  old[400 * 0 + 98] = 'Y';                               // ALICE's expert mode
  poke(old, 400 * 2 + 123, padded("CAROL'S NOTE", 30));  // CAROL's user comment
  poke16(old, 400 * 2 + 183, 77);                        // and minutes used
  poke16(old, 400 * 2 + 111, 5);                         // and files uploaded
  poke(old, 400 * 2 + 87, "930101");                     // and date of last call
  write_bytes(b.path("USERS"), old);
  Bytes dave = opus_user("DAVE");
  poke16(dave, 156, 20);
  b.write_bbs({opus_user("ALICE"), carol, dave, opus_user("9LIVES"), opus_user("*STAR")});

  ProcessResult r = b.run({"Updt"});
  EXPECT_TRUE(ends_with(r.out,
                        "Total Number of Records: 5 \n"
                        " Updating Record Number: 0 \n      New Records Added: 0 \n"
                        "Number of records moved: 0 \n"
                        " Updating Record Number: 1 \n"
                        " Updating Record Number: 5 \n      New Records Added: 3 \n"
                        "Number of records moved: 1 \n"
                        "\nNow writing PCBoard INDEX files...\n\n"
                        " 0 %   complete\n 20 %  complete\n 100 % complete\nUpdate complete.\n"))
      << r.out;
  EXPECT_EQ(old, read_bytes(b.path("USERS.BAK")));
  ASSERT_EQ(2000u, b.users().size());
  const Bytes alice = b.users_record(1);
  EXPECT_EQ('Y', alice[98]);
  const Bytes moved = b.users_record(2);
  EXPECT_EQ(padded("CAROL", 25), text(moved, 0, 25));
  EXPECT_EQ(padded("CAROL'S NOTE", 30), text(moved, 123, 30));
  EXPECT_EQ("930101", text(moved, 87, 6));
  EXPECT_EQ(77, moved[183]);
  EXPECT_EQ(5, moved[111]);
  const Bytes added = b.users_record(3);
  EXPECT_EQ(padded("DAVE", 25), text(added, 0, 25));
  EXPECT_EQ("940307", text(added, 87, 6));
  EXPECT_EQ("21:05", text(added, 93, 5));
  EXPECT_EQ(0, added[183]);  // a new OPUS record starts with no minutes used
  EXPECT_EQ(padded("MIRABEND V1.3", 30), text(added, 153, 30));
  EXPECT_EQ(kMask, slice(added, 193, 5));
  // Names before A are filed in PCBNDX.A, where PCBoard and the bridge
  // look for them; no other index file is made.
  const std::string in_a =
      index_entry(1, "ALICE") + index_entry(4, "9LIVES") + index_entry(5, "*STAR");
  EXPECT_EQ(in_a, b.index('A'));
  EXPECT_EQ("", b.index('B'));
  EXPECT_EQ(index_entry(2, "CAROL"), b.index('C'));
  EXPECT_EQ(index_entry(3, "DAVE"), b.index('D'));
  EXPECT_FALSE(path_exists(b.path("PCBNDX.9")));
  EXPECT_FALSE(path_exists(b.path("PCBNDX.*")));

  // Again with MID: everyone is found in place (9LIVES and *STAR in
  // PCBNDX.A), minutes used go to 0, and PCBNDX.A is rebuilt, not added to.
  r = b.run({"UPDT", "MID"});
  EXPECT_TRUE(ends_with(r.out,
                        " Updating Record Number: 5 \n      New Records Added: 0 \n"
                        "Number of records moved: 0 \n"
                        "\nNow writing PCBoard INDEX files...\n\n"
                        " 0 %   complete\n 20 %  complete\n 100 % complete\n"
                        "Update complete.\n"))
      << r.out;
  EXPECT_EQ(0, b.users_record(2)[183]);
  EXPECT_EQ(in_a, b.index('A'));
}

// A user is found by the whole name: JOHN SMITH keeps his own old record
// (conferences, comments, expiry) and never gets JOHN SMITHSON's, although
// SMITHSON's entry comes first in PCBNDX.J.
TEST(Update, FindsTheUserNotANamesake) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("JOHN SMITHSON"), opus_user("JOHN SMITH")});
  ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 2 records was successful.\n" + kClosing));
  Bytes old = b.users();
  poke(old, 0 * 400 + 153, padded("SMITHSON'S COMMENT", 30));
  poke(old, 0 * 400 + 185, "991231");
  poke(old, 1 * 400 + 153, padded("SMITH'S COMMENT", 30));
  poke(old, 1 * 400 + 185, "950101");
  write_bytes(b.path("USERS"), old);
  b.write_bbs({opus_user("JOHN SMITH"), opus_user("JOHN SMITHSON")});

  const ProcessResult r = b.run({"UPDT"});
  EXPECT_TRUE(ends_with(r.out,
                        "Number of records moved: 2 \n\nNow writing PCBoard INDEX files...\n\n"
                        " 0 %   complete\n 50 %  complete\n 100 % complete\n"
                        "Update complete.\n"))
      << r.out;
  EXPECT_EQ(padded("JOHN SMITH", 25), text(b.users_record(1), 0, 25));
  EXPECT_EQ(padded("SMITH'S COMMENT", 30), text(b.users_record(1), 153, 30));
  EXPECT_EQ("950101", text(b.users_record(1), 185, 6));
  EXPECT_EQ(padded("SMITHSON'S COMMENT", 30), text(b.users_record(2), 153, 30));
  EXPECT_EQ(index_entry(1, "JOHN SMITH") + index_entry(2, "JOHN SMITHSON"), b.index('J'));
}

TEST(Update, EmptyOldUsersFileGivesEmptyFiles) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN"), opus_user("BOB")});
  write_file(b.path("USERS"), "");
  write_file(b.path("PCBNDX.A"), index_entry(1, "ANN"));
  const ProcessResult r = b.run({"UPDT"});
  EXPECT_TRUE(ends_with(r.out,
                        "Total Number of Records: 2 \n"
                        " Updating Record Number: 0 \n      New Records Added: 0 \n"
                        "Number of records moved: 0 \n"
                        "\nNow writing PCBoard INDEX files...\n\n"
                        " 0 %   complete\nUpdate complete.\n"))
      << r.out;
  EXPECT_EQ(0u, b.users().size());
  EXPECT_EQ("", b.index('A'));
}

// An old index entry naming record 0, a negative record or one past the old
// users file finds nobody: the user gets a new record (the run used to end
// with error 63, or carry over a record of zero bytes).
TEST(Update, AnOldEntryThatNamesNoOldRecordFindsNobody) {
  Board b;
  b.write_setup();
  Bytes old_ann(400, 0xA5), old_bob(400, 0xA5);
  poke(old_ann, 0, padded("ANN", 25));
  poke(old_bob, 0, padded("BOB", 25));
  write_bytes(b.path("USERS"), join({old_ann, old_bob}));
  write_file(b.path("PCBNDX.A"), index_entry(0, "ANN"));
  write_file(b.path("PCBNDX.B"), index_entry(3, "BOB"));
  write_file(b.path("PCBNDX.C"), index_entry(-5, "CY"));
  b.write_bbs({opus_user("ANN"), opus_user("BOB"), opus_user("CY")});
  const ProcessResult r = b.run({"UPDT"});
  EXPECT_TRUE(ends_with(r.out,
                        " Updating Record Number: 3 \n      New Records Added: 3 \n"
                        "Number of records moved: 0 \n"
                        "\nNow writing PCBoard INDEX files...\n\n"
                        " 0 %   complete\n 33 %  complete\n 100 % complete\nUpdate complete.\n"))
      << r.out;
  ASSERT_EQ(1200u, b.users().size());
  for (std::size_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(padded("MIRABEND V1.3", 30), text(b.users_record(n), 153, 30));
  }
  EXPECT_EQ(index_entry(2, "BOB"), b.index('B'));
}

// The old index as it stands on a board that has drifted: a name twice in
// its file, a name filed under two letters, a name only under the wrong
// letter, a file missing, an entry cut short. Each BBS user gets the old
// record of the first entry of its key in the file of its own letter, or a
// new one; the old records are told apart by their sysop comments.
TEST(Update, OldIndexLookupsOnADriftedBoard) {
  Board b;
  b.write_setup();
  std::vector<Bytes> old;
  for (int n = 1; n <= 9; ++n) {
    Bytes r(400, 0);
    poke(r, 0, padded("OLD" + std::to_string(n), 25));
    poke(r, 153, padded("OLD RECORD " + std::to_string(n), 30));
    old.push_back(r);
  }
  write_bytes(b.path("USERS"), join(old));
  write_file(b.path("PCBNDX.A"), index_entry(3, "ANN") + index_entry(1, "ANN") +
                                     index_entry(2, "9LIVES") + index_entry(9, "ALF"));
  write_file(b.path("PCBNDX.B"), index_entry(5, "BOB") + index_entry(4, "CY"));
  write_file(b.path("PCBNDX.C"), index_entry(6, "BOB"));
  write_file(b.path("PCBNDX.E"), std::string("\x07\x00"
                                             "EVE\0XX",
                                             8) +
                                     std::string(19, ' '));
  write_file(b.path("PCBNDX.J"),
             index_entry(7, "JOHN SMITHSON") + index_entry(8, "JOHN SMITH") + "JUNK");
  write_file(b.path("PCBNDX.Z"), index_entry(99, "ZED"));
  b.write_bbs({opus_user("ANN"), opus_user("ann"), opus_user("9LIVES"), opus_user("BOB"),
               opus_user("CY"), opus_user("DAVE"), opus_user("EVE"), opus_user("JOHN SMITH"),
               opus_user("ZED"), opus_user("ALF")});

  const ProcessResult r = b.run({"UPDT"});
  EXPECT_TRUE(ends_with(r.out,
                        " Updating Record Number: 10 \n      New Records Added: 3 \n"
                        "Number of records moved: 5 \n"
                        "\nNow writing PCBoard INDEX files...\n\n"
                        " 0 %   complete\n 10 %  complete\n 100 % complete\nUpdate complete.\n"))
      << r.out;
  EXPECT_EQ(join(old), read_bytes(b.path("USERS.BAK")));
  // The old record each new record came from; 0 for a new record.
  const int kFrom[] = {3, 3, 2, 5, 0, 0, 7, 8, 0, 9};
  ASSERT_EQ(4000u, b.users().size());
  for (std::size_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const int from = kFrom[n - 1];
    EXPECT_EQ(from ? padded("OLD RECORD " + std::to_string(from), 30) : padded("MIRABEND V1.3", 30),
              text(b.users_record(n), 153, 30));
  }
  EXPECT_EQ(index_entry(1, "ANN") + index_entry(2, "ANN") + index_entry(3, "9LIVES") +
                index_entry(10, "ALF"),
            b.index('A'));
  EXPECT_EQ(index_entry(6, "DAVE"), b.index('D'));
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    EXPECT_TRUE(path_exists(b.path(std::string("PCBNDX.") + letter))) << letter;
}

// An index file that another process holds open stops the update at the
// first name filed under its letter, with the sharing error; the users
// file, its backup and the index stay as they were. A held file no name is
// filed under is never opened.
TEST(Update, AHeldOldIndexFileStopsTheRunAsItStood) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN"), opus_user("KIM"), opus_user("BOB")});
  ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 3 records was successful.\n" + kClosing));
  const Bytes users = b.users();
  const std::string index_k = b.index('K');
  write_file(b.path("USERS.BAK"), "OLD BACKUP");
  b.write_bbs({opus_user("KIM"), opus_user("BOB")});
  auto hold = [&](char letter) {
    const int fd =
        ::open(b.path(std::string("PCBNDX.") + letter).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock fl {};
    fl.l_type = F_RDLCK;  // a shared open's sharing lock
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(1) << 62;
    fl.l_len = 1;
    EXPECT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &fl));
    return fd;
  };
  int held = hold('K');
  ProcessResult r = b.run({"UPDT"});
  EXPECT_TRUE(ends_with(r.out, ": another program holds it locked.\n" + mendable(70))) << r.out;
  EXPECT_EQ(users, b.users());
  EXPECT_EQ("OLD BACKUP", read_file(b.path("USERS.BAK")));
  EXPECT_EQ(index_k, b.index('K'));
  ::close(held);

  held = hold('Q');
  r = b.run({"UPDT"});
  EXPECT_TRUE(ends_with(r.out, "Update complete.\n")) << r.out;
  EXPECT_EQ(index_entry(1, "KIM"), b.index('K'));
  ::close(held);
}

}  // namespace
}  // namespace mira::testing
