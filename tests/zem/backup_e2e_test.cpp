// SPDX-License-Identifier: Apache-2.0
// backup, restore and verify with zem against the simulated control: the tree and its
// manifest, a re-run that fetches only what changed, the control's times on the local files,
// directories and drives the control refuses, a line that fails in the middle, a stop, the
// way back onto an emptied control, and the comparison of a backup with the control.
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

// 2024-03-05 14:07:08 UTC: an even second, as the control's listing times are.
constexpr std::time_t kOldTime = 1709647628;
constexpr std::time_t kNewTime = kOldTime + 3600;

// SHA-256 of "abc".
constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::time_t mtime_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

void set_mtime(const std::string& path, std::time_t when) {
    struct utimbuf times {
        when, when
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

class ZemBackup : public ZemTool {
   protected:
    // The control's file `name` with `content` and the modification time `when`.
    void control_file(const std::string& name, const std::string& content, std::time_t when,
                      bool write_protected = false) {
        root_.add_file(name, content, write_protected);
        set_mtime(root_.host_path(name), when);
    }
    std::size_t count_of(const std::string& mnemonic) const {
        std::vector<std::string> all = pc_mnemonics();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), mnemonic));
    }
    ZemResult zem_utc(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        env["TZ"] = "UTC0";
        return zem(std::move(args), env);
    }
    std::string manifest() const { return read_file(work_ / "bk" / "MANIFEST.tsv"); }
    // Every file of the control's tree below `drive`, with its content and protection.
    std::vector<std::string> control_tree(const std::string& drive) const {
        std::vector<std::string> out;
        fs::path top = root_.host_path(drive + ":");
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            std::string line = fs::relative(entry.path(), top).string();
            if (entry.is_regular_file()) {
                line += "=" + read_file(entry.path());
                if ((fs::status(entry.path()).permissions() & fs::perms::owner_write) ==
                    fs::perms::none) {
                    line += " protected";
                }
            }
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void empty_control(const std::string& drive) {
        fs::path top = root_.host_path(drive + ":");
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
        for (const auto& entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
    }
};

TEST_F(ZemBackup, TreeAndManifestWithWhatCannotBeStoredNamedAndLeftOut) {
    control_file("PLC:CYCLE.SYS", "abc", kOldTime, true);
    control_file("PLC:MAIN.PLC", "main", kOldTime);
    control_file("PLC:SUB\\X.NC", "G1", kOldTime);
    control_file("NC:0815.NC", "G2", kOldTime);
    control_file("NC:SUB\\LONGPROGRAM1.NC", "G3", kOldTime);
    // A name that no file below the backup directory may have: the PC's paths take "\\" as a
    // separator.
    const fs::path evil = fs::path(root_.host_path("PLC:")) / "..\\..\\EVIL.SYS";
    std::ofstream(evil) << "x";
    start_sim({"--drive", "PLC:\\SUB"});
    fs::create_directories(work_ / "bk" / "PLC");
    write_local("bk/PLC/MAIN.PLC", "mine");

    ZemResult r = zem_utc({"backup", "bk", "--drive", "nc"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, "backup of PLC, NC: 4 files fetched, 0 unchanged, 2 left out\n");
    EXPECT_EQ(r.err,
              "zem: backup: PLC:\\..\\..\\EVIL.SYS: a name that cannot be stored on the PC; left "
              "out\n"
              "zem: backup: PLC:\\MAIN.PLC: bk/PLC/MAIN.PLC exists and no manifest of this "
              "backup names it; give --force to replace it\n"
              "zem: backup: the backup is incomplete (2 left out): bk/MANIFEST.incomplete.tsv "
              "says what it holds; MANIFEST.tsv is that of the last complete backup\n");
    EXPECT_EQ(local_listing(work_ / "bk"),
              (std::vector<std::string>{"MANIFEST.incomplete.tsv", "NC", "NC/0815.NC", "NC/SUB",
                                        "NC/SUB/LONGPROGRAM1.NC", "PLC", "PLC/CYCLE.SYS",
                                        "PLC/MAIN.PLC", "PLC/SUB", "PLC/SUB/X.NC"}));
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "CYCLE.SYS"), "abc");
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "MAIN.PLC"), "mine");
    for (const std::string& name : local_listing(work_)) EXPECT_EQ(name.rfind("bk", 0), 0u) << name;

    std::vector<std::string> lines = lines_of(read_file(work_ / "bk" / "MANIFEST.incomplete.tsv"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "# incomplete: 2 left out");
    EXPECT_EQ(lines[1], "name\tsize\tmtime\tattributes\tkind\tbits\tsha256");
    EXPECT_EQ(lines[2], std::string("PLC:\\CYCLE.SYS\t3\t2024-03-05T14:07:08\tR\tbinary\t") +
                            "0x00000001\t" + kAbcSha256);
    EXPECT_EQ(lines[3].rfind("PLC:\\SUB\t0\t", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 18), "\tD\tdir\t0x00000010\t") << lines[3];
    EXPECT_EQ(lines[4].rfind("PLC:\\SUB\\X.NC\t2\t2024-03-05T14:07:08\t\tbinary\t", 0), 0u);
    EXPECT_EQ(lines[5].rfind("NC:\\0815.NC\t2\t", 0), 0u) << lines[5];
    EXPECT_EQ(lines[7].rfind("NC:\\SUB\\LONGPROGRAM1.NC\t2\t", 0), 0u) << lines[7];

    // The control stands where it stood, and NC: is back in its top directory.
    ZemResult df = zem({"df"});
    EXPECT_NE(df.out.find("directory PLC:\\SUB\n"), std::string::npos) << df.out;
    ZemResult nc = zem({"ls", "NC:"});
    EXPECT_EQ(nc.out.substr(0, 8), "0815.NC ") << nc.out;

    // With the unstorable name gone and --force, the backup is complete: MANIFEST.tsv, and
    // the incomplete one is gone.
    fs::remove(evil);
    ZemResult clean = zem_utc({"backup", "--force", "bk", "--drive", "NC"});
    EXPECT_EQ(clean.code, 0) << clean.err;
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "MAIN.PLC"), "main");
    EXPECT_TRUE(fs::exists(work_ / "bk" / "MANIFEST.tsv"));
    EXPECT_FALSE(fs::exists(work_ / "bk" / "MANIFEST.incomplete.tsv"));
}

TEST_F(ZemBackup, RunAgainFetchesOnlyWhatChangedAndFilesGetTheControlsTimes) {
    control_file("PLC:A.NC", "abc", kOldTime);
    control_file("PLC:B.NC", "bbbb", kOldTime);
    control_file("PLC:SUB\\C.NC", "cc", kOldTime + 2);
    start_sim({"--drive", "PLC:\\"});

    ZemResult first = zem_utc({"backup", "--log", "transfers.log", "bk"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "backup of PLC: 3 files fetched, 0 unchanged, 0 left out\n");
    EXPECT_EQ(first.err, "");
    // One line of the transfer log for each file.
    std::vector<std::string> logged = lines_of(read_file(work_ / "transfers.log"));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("\"command\":\"backup\",\"direction\":\"from-control\",\"remote\":"
                             "\"PLC:\\\\A.NC\",\"local\":\"bk/PLC/A.NC\",\"bytes\":3"),
              std::string::npos)
        << logged[0];
    EXPECT_EQ(count_of("R_FL"), 3u);
    EXPECT_EQ(mtime_of(work_ / "bk" / "PLC" / "A.NC"), kOldTime);
    EXPECT_EQ(mtime_of(work_ / "bk" / "PLC" / "SUB" / "C.NC"), kOldTime + 2);
    EXPECT_NE(manifest().find(std::string("PLC:\\A.NC\t3\t2024-03-05T14:07:08\t\tbinary\t") +
                              "0x00000000\t" + kAbcSha256 + "\n"),
              std::string::npos)
        << manifest();
    const std::string first_manifest = manifest();

    ZemResult second = zem_utc({"backup", "bk"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "backup of PLC: 0 files fetched, 3 unchanged, 0 left out\n");
    EXPECT_EQ(count_of("R_FL"), 3u);  // nothing fetched again
    EXPECT_EQ(manifest(), first_manifest);

    // One file changes on the control, one local copy is touched: those two are fetched.
    control_file("PLC:B.NC", "changed", kNewTime);
    set_mtime((work_ / "bk" / "PLC" / "A.NC").string(), kNewTime);
    ZemResult dry = zem_utc({"backup", "--dry-run", "bk"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "PLC:\\A.NC\nPLC:\\B.NC\nbackup of PLC: 2 files to fetch, 1 unchanged, 0 left out\n");
    EXPECT_EQ(count_of("R_FL"), 3u);
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "B.NC"), "bbbb");
    EXPECT_EQ(manifest(), first_manifest);

    ZemResult third = zem_utc({"backup", "-v", "bk"});
    EXPECT_EQ(third.code, 0) << third.err;
    // -v names each file by its local name as it is done.
    for (const char* said :
         {"\nbk/PLC/A.NC\n", "\nbk/PLC/B.NC\n", "\nbk/PLC/SUB/C.NC: unchanged\n"}) {
        EXPECT_NE(third.err.find(said), std::string::npos) << said << third.err;
    }
    EXPECT_EQ(count_of("R_FL"), 5u);
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "B.NC"), "changed");
    EXPECT_EQ(mtime_of(work_ / "bk" / "PLC" / "B.NC"), kNewTime);
    EXPECT_EQ(mtime_of(work_ / "bk" / "PLC" / "A.NC"), kOldTime);
    EXPECT_NE(manifest().find("PLC:\\B.NC\t7\t2024-03-05T15:07:08\t"), std::string::npos);

    ZemResult full = zem_utc({"backup", "--full", "bk"});
    EXPECT_EQ(full.code, 0) << full.err;
    EXPECT_EQ(count_of("R_FL"), 8u);
    // No temporary file is left behind.
    EXPECT_EQ(local_listing(work_ / "bk"),
              (std::vector<std::string>{"MANIFEST.tsv", "PLC", "PLC/A.NC", "PLC/B.NC", "PLC/SUB",
                                        "PLC/SUB/C.NC"}));
}

TEST_F(ZemBackup, JsonGivesTheSummariesOfBackupAndRestoreAsObjects) {
    control_file("PLC:A.NC", "abc", kOldTime);
    control_file("PLC:B.NC", "bbbb", kOldTime);
    start_sim({"--drive", "PLC:\\"});

    ZemResult dry = zem_utc({"backup", "--json", "--dry-run", "bk"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "{\"fetch\":\"PLC:\\\\A.NC\"}\n{\"fetch\":\"PLC:\\\\B.NC\"}\n"
              "{\"drives\":[\"PLC\"],\"to_fetch\":2,\"unchanged\":0,\"left_out\":0}\n");
    ZemResult backup = zem_utc({"backup", "--json", "bk"});
    EXPECT_EQ(backup.code, 0) << backup.err;
    EXPECT_EQ(backup.out, "{\"drives\":[\"PLC\"],\"fetched\":2,\"unchanged\":0,\"left_out\":0}\n");

    control_file("PLC:B.NC", "changed", kNewTime);
    ZemResult restore = zem_utc({"restore", "--json", "bk"});
    EXPECT_EQ(restore.code, 0) << restore.err;
    EXPECT_EQ(restore.out, "{\"sent\":1,\"unchanged\":1,\"failed\":0}\n");
    EXPECT_EQ(read_file(root_.host_path("PLC:B.NC")), "bbbb");
}

TEST_F(ZemBackup, RefusedDirectoryAndUnknownDriveAreNamedAndSkippedWithoutRecursion) {
    control_file("PLC:A.NC", "a", kOldTime);
    control_file("PLC:SUB\\B.NC", "b", kOldTime);
    start_sim({"--drive", "PLC:\\", "--refuse", "C_DC=47"});

    ZemResult r = zem_utc({"backup", "bk", "--drive", "XX"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, "backup of PLC: 1 file fetched, 0 unchanged, 2 left out\n");
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{
                  "zem: backup: PLC:\\SUB: cannot be entered: Changing directory or drive not "
                  "possible; skipped",
                  "zem: backup: XX: no such drive, skipped",
                  "zem: backup: the backup is incomplete (2 left out): bk/MANIFEST.incomplete.tsv "
                  "says what it holds; MANIFEST.tsv is that of the last complete backup"}));
    EXPECT_EQ(count_of("R_DR"), 2u);  // the top of PLC only, read until two readings agree
    EXPECT_EQ(local_listing(work_ / "bk"),
              (std::vector<std::string>{"MANIFEST.incomplete.tsv", "PLC", "PLC/A.NC"}));
}

// A tree of 31 small files and a seeded fault that refuses the PC's blocks with NAK now and
// then: with this seed one fetch fails on the line three times in a row, the rest come
// through. The fault is drawn from the traffic, so the same run gives the same failure.
class ZemBackupOnABadLine : public ZemBackup {
   protected:
    void SetUp() override {
        ZemBackup::SetUp();
        for (int i = 1; i <= 30; ++i) {
            control_file("PLC:F" + std::to_string(i) + ".NC", "file " + std::to_string(i) + "\n",
                         kOldTime);
        }
        control_file("PLC:SUB\\X.NC", "x\n", kOldTime);
    }
    void start_faulty_sim() {
        start_sim({"--drive", "PLC:\\", "--fault", "nak=0.3", "--seed", "7"});
    }
};

TEST_F(ZemBackupOnABadLine, FilesALineFailureLeftOutAreNamedAndTheLastManifestStays) {
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk"}).code, 0);
    const std::string complete = manifest();
    sim_.reset();

    start_faulty_sim();
    ZemResult r = zem_utc({"backup", "--full", "--retries", "0", "bk"});
    EXPECT_EQ(r.code, 5) << r.err;
    // Every file that did not come is named as left out, and only those.
    std::vector<std::string> named;
    for (const std::string& line : lines_of(r.err)) {
        std::size_t cut = line.find(": left out") != std::string::npos ? line.find(": left out")
                                                                       : line.find("; left out");
        if (line.rfind("zem: backup: PLC:\\", 0) == 0 && cut != std::string::npos) {
            named.push_back(line.substr(13, line.find(':', 17) - 13));
        }
    }
    ASSERT_FALSE(named.empty()) << r.err;
    std::string incomplete = read_file(work_ / "bk" / "MANIFEST.incomplete.tsv");
    EXPECT_EQ(incomplete.rfind("# incomplete: " + std::to_string(named.size()) + " left out\n", 0),
              0u)
        << incomplete;
    EXPECT_NE(r.out.find(std::to_string(31 - named.size()) + " files fetched, 0 unchanged, " +
                         std::to_string(named.size()) + " left out"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(manifest(), complete);  // the last complete backup's manifest is kept
    sim_.reset();

    // With retries the same line loses nothing: each failed fetch is tried again after the
    // line is opened and logged in again.
    start_faulty_sim();
    ZemResult again = zem_utc({"backup", "--full", "bk"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.err.find("; trying again (1 of 3)\n"), std::string::npos) << again.err;
    EXPECT_GE(count_of("A_LG"), 2u);
    EXPECT_EQ(again.out, "backup of PLC: 31 files fetched, 0 unchanged, 0 left out\n");
    EXPECT_FALSE(fs::exists(work_ / "bk" / "MANIFEST.incomplete.tsv"));
    EXPECT_EQ(manifest(), complete);
}

// The chance of zemsim's lose-nul fault that falls on the first zero byte of the control's
// reply to the first `request` (whose data must begin with one, as a listing entry's size of
// under 16 MiB does): the zero bytes in the data of the control's telegrams before it, from
// the telegram log's hex, plus one.
int zero_chance_of_reply_to(const std::vector<std::string>& lines, const std::string& request) {
    int zeros = 0;
    for (const std::string& line : lines) {
        if (line.rfind("PC>CTL " + request, 0) == 0) return zeros + 1;
        if (line.rfind("CTL>PC ", 0) != 0 || line.size() <= 12) continue;
        std::string hex = line.substr(12);
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) zeros += hex.compare(i, 2, "00") == 0;
    }
    return -1;
}

// A lost zero byte passes the block check and keeps the reply's length plausible: in the drive
// information it shifts the path ("PLC:\" as "LC:\"), in a listing entry the name ("F1.NC" as
// "1.NC"). Read until two readings agree, the backup still holds every file by its name.
TEST_F(ZemBackup, ALostZeroByteInTheDriveInformationOrAListingLosesNothing) {
    control_file("PLC:F1.NC", "one", kOldTime);
    control_file("PLC:F2.NC", "two", kOldTime);
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk"}).code, 0);
    const std::string complete = manifest();
    const std::vector<std::string> clean = sim().telegram_lines();
    const int in_drive_info = 1;  // in the padding of the first attribute name
    const int in_entry = zero_chance_of_reply_to(clean, "R_DR");
    ASSERT_GT(in_drive_info, 0);
    ASSERT_GT(in_entry, in_drive_info);
    for (int chance : {in_drive_info, in_entry}) {
        SCOPED_TRACE("lose-nul-ctl-at=" + std::to_string(chance));
        sim_.reset();
        fs::remove_all(work_ / "bk");
        start_sim({"--drive", "PLC:\\", "--fault", "lose-nul-ctl-at=" + std::to_string(chance)});
        ZemResult r = zem_utc({"backup", "bk"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "backup of PLC: 2 files fetched, 0 unchanged, 0 left out\n");
        EXPECT_EQ(manifest(), complete);
        EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "F1.NC"), "one");
        bool lost = false;
        for (const std::string& line : sim().log_lines()) {
            lost = lost || line.rfind("FAULT lose-nul CTL>PC", 0) == 0;
        }
        EXPECT_TRUE(lost);
    }
}

TEST_F(ZemBackup, StoppedBackupKeepsTheLastManifestAndWritesItsOwnAsIncomplete) {
    control_file("PLC:A.NC", std::string(3000, 'a'), kOldTime);
    control_file("PLC:B.NC", std::string(3000, 'b'), kOldTime);
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk"}).code, 0);
    const std::string complete = manifest();
    sim_.reset();

    start_sim({"--drive", "PLC:\\", "--fault", "delay=1:40ms"});
    std::map<std::string, std::string> env{{"TZ", "UTC0"}};
    ToolProcess tool(options({"backup", "--full", "bk"}, env));
    tool.close_input();
    ASSERT_TRUE(sim().wait_for_line("CTL>PC S_FL", 10000));
    tool.signal(SIGINT);
    EXPECT_EQ(tool.wait(10000), 130) << tool.error_output();
    EXPECT_EQ(manifest(), complete);
    EXPECT_EQ(
        read_file(work_ / "bk" / "MANIFEST.incomplete.tsv").rfind("# incomplete: stopped\n", 0),
        0u);
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" / "A.NC"), std::string(3000, 'a'));
}

TEST_F(ZemBackup, RestoreOntoAnEmptiedControlGivesTheSameTree) {
    control_file("PLC:CYCLE.SYS", "cycle", kOldTime, true);
    control_file("PLC:MAIN.PLC", std::string("\x10\x00\x1a\xff", 4), kOldTime);
    control_file("PLC:SUB\\DEEP\\X.NC", "G1 X1.0\n", kOldTime);
    root_.add_directory("PLC:EMPTY");
    // An ISO 8859-1 name on the control ("\xdc" is U with diaeresis): UTF-8 in the backup.
    control_file(
        "PLC:\xdc"
        "BER.NC",
        "u", kOldTime);
    control_file("NC:0815.NC", "G2", kOldTime);
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk", "--drive", "NC"}).code, 0);
    EXPECT_EQ(read_file(work_ / "bk" / "PLC" /
                        "\xc3\x9c"
                        "BER.NC"),
              "u");
    EXPECT_NE(manifest().find("\nPLC:\\\xc3\x9c"
                              "BER.NC\t1\t"),
              std::string::npos)
        << manifest();
    const std::vector<std::string> plc = control_tree("PLC");
    const std::vector<std::string> nc = control_tree("NC");
    ASSERT_EQ(plc, (std::vector<std::string>{"CYCLE.SYS=cycle protected", "EMPTY",
                                             std::string("MAIN.PLC=\x10\x00\x1a\xff", 13), "SUB",
                                             "SUB/DEEP", "SUB/DEEP/X.NC=G1 X1.0\n",
                                             "\xdc"
                                             "BER.NC=u"}));
    empty_control("PLC");
    empty_control("NC");
    std::size_t telegrams = pc_telegrams().size();

    // The protected file needs the access code, asked for before the port is opened.
    ZemResult no_code = zem({"restore", "bk"});
    EXPECT_EQ(no_code.code, 1);
    EXPECT_NE(no_code.err.find("ZEM_ACCESS_CODE"), std::string::npos) << no_code.err;
    EXPECT_EQ(pc_telegrams().size(), telegrams);

    std::map<std::string, std::string> code{{"ZEM_ACCESS_CODE", kCode}};
    ZemResult dry = zem({"restore", "--dry-run", "bk"}, code);
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "PLC:\\CYCLE.SYS\nPLC:\\MAIN.PLC\nPLC:\\\xc3\x9c"
              "BER.NC\nPLC:\\SUB\\DEEP\\X.NC\nNC:\\0815.NC\n"
              "restore: 5 files to send, 0 unchanged, 0 failed\n");
    EXPECT_EQ(count_of("C_FL"), 0u);
    EXPECT_EQ(count_of("C_DM"), 0u);

    ZemResult one = zem({"restore", "--drive", "nc", "bk"}, code);
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(control_tree("NC"), nc);
    EXPECT_EQ(control_tree("PLC"), std::vector<std::string>{});

    ZemResult all = zem({"restore", "--log", "restore.log", "bk"}, code);
    EXPECT_EQ(all.code, 0) << all.err;
    std::vector<std::string> logged = lines_of(read_file(work_ / "restore.log"));
    ASSERT_EQ(logged.size(), 5u);
    for (const std::string& line : logged) {
        EXPECT_NE(line.find("\"command\":\"restore\",\"direction\":\"to-control\""),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(all.out, "restore: 5 files sent, 0 unchanged, 0 failed\n");
    EXPECT_EQ(control_tree("PLC"), plc);
    EXPECT_EQ(control_tree("NC"), nc);
    // The control stands where it stood.
    ZemResult df = zem({"df"});
    EXPECT_NE(df.out.find("directory PLC:\\\n"), std::string::npos) << df.out;
}

TEST_F(ZemBackup, RestoreNamesEachFileThatFailsAndGoesOn) {
    control_file("PLC:A.NC", "a", kOldTime);
    control_file("PLC:B.NC", "b", kOldTime);
    control_file("PLC:C.NC", "c", kOldTime);
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk"}).code, 0);
    // The control keeps its own B.NC protected: sending over it is refused.
    empty_control("PLC");
    control_file("PLC:B.NC", "mine", kNewTime, true);
    ZemResult r = zem({"restore", "bk"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "zem: restore: PLC:\\B.NC: File cannot be created; not restored\n");
    EXPECT_EQ(r.out, "restore: 2 files sent, 0 unchanged, 1 failed\n");
    EXPECT_EQ(root_.content("PLC:A.NC"), "a");
    EXPECT_EQ(root_.content("PLC:B.NC"), "mine");
    EXPECT_EQ(root_.content("PLC:C.NC"), "c");
}

TEST_F(ZemBackup, RestoredFileTheControlListsWithAnotherSizeIsSentAgainThenNamed) {
    control_file("PLC:A.NC", "a", kOldTime);
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk"}).code, 0);
    sim_.reset();
    // A control whose listing gives A.NC 99 bytes, whatever it was sent.
    empty_control("PLC");
    start_sim({"--drive", "PLC:\\", "--reply",
               "R_DR=S_DR:000000630000000000000000" + text_hex("A.NC") + ",T_FD"});
    ZemResult r = zem({"restore", "--retries", "1", "bk"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "zem: restore: PLC:\\A.NC: the size differs from the control's listing; trying "
              "again (1 of 1)\n"
              "zem: restore: PLC:\\A.NC: the size differs from the control's listing; not "
              "restored\n");
    EXPECT_EQ(r.out, "restore: 0 files sent, 0 unchanged, 1 failed\n");
    EXPECT_EQ(count_of("C_FL"), 2u);
}

TEST_F(ZemBackup, VerifyIsZeroOnTheSameTreeAndNamesEachDifference) {
    control_file("PLC:A.NC", "abc", kOldTime);
    control_file("PLC:MAIN.PLC", "main", kOldTime);
    control_file("PLC:SUB\\X.NC", "G1", kOldTime);
    start_sim({"--drive", "PLC:\\"});
    ASSERT_EQ(zem_utc({"backup", "bk"}).code, 0);

    ZemResult same = zem_utc({"verify", "--content", "bk"});
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "");

    control_file("PLC:MAIN.PLC", "main program", kNewTime);
    ZemResult changed = zem_utc({"verify", "bk"});
    EXPECT_EQ(changed.code, 1);
    EXPECT_EQ(changed.out, "size differs: PLC:\\MAIN.PLC (backup 4, control 12)\n");
    EXPECT_EQ(changed.err, "");

    // The same size and time with other bytes: only the content check sees it. A file the
    // backup does not know and one gone from the control are named too.
    control_file("PLC:MAIN.PLC", "main", kOldTime);
    control_file("PLC:A.NC", "abd", kOldTime);
    control_file("PLC:NEW.NC", "n", kOldTime);
    fs::remove(root_.host_path("PLC:SUB\\X.NC"));
    ZemResult listed = zem_utc({"verify", "bk"});
    EXPECT_EQ(listed.code, 1);
    EXPECT_EQ(listed.out,
              "missing in the backup: PLC:\\NEW.NC\n"
              "missing on the control: PLC:\\SUB\\X.NC\n");
    ZemResult content = zem_utc({"verify", "--content", "--json", "bk"});
    EXPECT_EQ(content.code, 1);
    EXPECT_EQ(
        lines_of(content.out),
        (std::vector<std::string>{
            std::string("{\"difference\":\"content\",\"name\":\"PLC:\\\\A.NC\",\"backup\":\"") +
                kAbcSha256 +
                "\",\"control\":"
                "\"a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9\"}",
            "{\"difference\":\"missing-in-backup\",\"name\":\"PLC:\\\\NEW.NC\"}",
            "{\"difference\":\"missing-on-control\",\"name\":\"PLC:\\\\SUB\\\\X.NC\"}"}));

    // A backup whose manifest cannot be read is a failure before the port is opened.
    std::ofstream(work_ / "bk" / "MANIFEST.tsv") << "name\tsize\n";
    ZemResult broken = zem({"verify", "bk"});
    EXPECT_EQ(broken.code, 1);
    EXPECT_EQ(broken.err,
              "zem: verify: bk/MANIFEST.tsv: line 1: not the heading \"name\tsize\tmtime\t"
              "attributes\tkind\tbits\tsha256\"\n");
}

}  // namespace
}  // namespace zem_test
