// SPDX-License-Identifier: Apache-2.0
// get and put of many files against the simulated control: several sources, wildcards matched
// on the control's listing, -r both ways, "/" for "\", -n, names ISO 8859-1 on the line and
// UTF-8 here, the refusals that name what they refuse, and the messages and exit codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tests/zem/zem_fixture.h"

namespace zem_test {
namespace {

TEST_F(ZemTool, GetTakesWildcardsSeveralSourcesAndSlashes) {
    root_.add_file("NC:A.NC", "a");
    root_.add_file("NC:B.NC", "bb");
    root_.add_file("NC:C.H", "ccc");
    root_.add_file("NC:SUB\\D.NC", "dddd");
    root_.add_file("PLC:X.SYS", "x");
    start_sim();
    fs::create_directory(work_ / "out");
    // The pattern takes in A.NC and B.NC at the top of the drive. C.H does not match, and SUB\D.NC
    // is not reached, since a wildcard does not go down into subdirectories.
    ZemResult r = zem({"-v", "get", "NC:/*.NC", "PLC:/X.SYS", "out"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(local_listing(work_ / "out"), (std::vector<std::string>{"A.NC", "B.NC", "X.SYS"}));
    EXPECT_EQ(read_file(work_ / "out" / "B.NC"), "bb");
    // -v names each file as it is done.
    EXPECT_EQ(r.err,
              "zem: COM1 (" + sim().device() + ") at 9600 baud\nout/A.NC\nout/B.NC\nout/X.SYS\n");

    ZemResult none = zem({"get", "NC:\\*.XYZ", "out"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "zem: get: NC:\\*.XYZ: no file matches\n");

    ZemResult not_dir = zem({"get", "NC:\\A.NC", "NC:\\B.NC", "single.nc"});
    // Two sources cannot share one target file, so the last argument must be a directory that
    // exists. This is answered with 2, where a pattern without a match gives 1.
    EXPECT_EQ(not_dir.code, 2);
    EXPECT_NE(not_dir.err.find("single.nc: not a directory"), std::string::npos) << not_dir.err;
}

TEST_F(ZemTool, SlashesStandForBackslashesInEveryCommand) {
    root_.add_file("PLC:SUB\\A.SYS", "a");
    root_.add_file("PLC:SUB\\B.SYS", "b");
    start_sim();
    EXPECT_EQ(zem({"mkdir", "PLC:/NEW"}).code, 0);
    // The new directory has to be there before the file is moved into it, so the order of these
    // commands matters.
    EXPECT_EQ(zem({"mv", "PLC:/SUB/B.SYS", "PLC:/NEW/B.SYS"}).code, 0);
    EXPECT_EQ(zem({"rm", "PLC:/SUB/A.SYS"}).code, 0);
    ZemResult ls = zem({"ls", "PLC:/NEW"});
    // Only the name and the space after it are compared, so the columns that follow are free to
    // change.
    EXPECT_EQ(ls.out.substr(0, 6), "B.SYS ") << ls.out << ls.err;
    EXPECT_FALSE(root_.exists("PLC:SUB\\A.SYS"));
    EXPECT_EQ(root_.content("PLC:NEW\\B.SYS"), "b");
}

TEST_F(ZemTool, RecursiveBothWaysGivesTheSameTree) {
    root_.add_file("NC:PROGS\\A.NC", "a");
    root_.add_file("NC:PROGS\\SUB\\B.NC", "b");
    root_.add_directory("PLC:");
    start_sim();
    ZemResult dir_without_r = zem({"get", "NC:\\PROGS", "x"});
    EXPECT_EQ(dir_without_r.code, 1);
    EXPECT_EQ(dir_without_r.err, "zem: get: NC:\\PROGS: a directory; give -r to fetch it\n");

    ZemResult got = zem({"get", "-r", "NC:/PROGS", "copy"});  // "copy" is made
    ASSERT_EQ(got.code, 0) << got.err;
    // As copy did not exist, the tree under PROGS lands directly in it, with no PROGS level. The
    // put below goes to a place that exists, and so adds a level named COPY.
    EXPECT_EQ(local_listing(work_ / "copy"), (std::vector<std::string>{"A.NC", "SUB", "SUB/B.NC"}));

    // The record of what the PC sent already holds the listings read by get, so only the
    // difference from here on counts for put.
    const long listings_before = count_of(pc_mnemonics(), "R_DR");
    ZemResult sent = zem({"put", "-r", "copy", "PLC:\\"});
    ASSERT_EQ(sent.code, 0) << sent.err;
    EXPECT_EQ(root_.content("PLC:COPY\\A.NC"), "a");
    // The difference expected below is 2: one listing for A.NC and one for SUB\B.NC.
    EXPECT_EQ(root_.content("PLC:COPY\\SUB\\B.NC"), "b");
    // On a clean line one reading of the listing confirms each file sent.
    EXPECT_EQ(count_of(pc_mnemonics(), "R_DR") - listings_before, 2);

    ZemResult put_dir = zem({"put", "copy", "PLC:\\"});
    EXPECT_EQ(put_dir.code, 1);
    EXPECT_EQ(put_dir.err, "zem: put: copy: a directory; give -r to send it\n");
}

TEST_F(ZemTool, PutOfSeveralFilesNoClobberAndItsSummary) {
    root_.add_file("NC:OLD.NC", "kept");
    start_sim();
    write_local("old.nc", "new");
    write_local("new.nc", "fresh");
    ZemResult r = zem({"put", "-n", "--json", "old.nc", "new.nc", "NC:"});
    // A file skipped because of -n is no failure, so the exit code stays 0.
    EXPECT_EQ(r.code, 0) << r.err;
    // old.nc becomes OLD.NC on the control, which is why it meets the file that is already there.
    EXPECT_EQ(root_.content("NC:OLD.NC"), "kept");
    EXPECT_EQ(root_.content("NC:NEW.NC"), "fresh");
    nlohmann::json summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(summary["done"], 1);
    EXPECT_EQ(summary["skipped"], 1);
    // Only the file that was sent counts: "fresh" has 5 bytes. It is also first in files, although
    // old.nc came first on the command line.
    EXPECT_EQ(summary["bytes"], 5);
    EXPECT_EQ(summary["files"][0]["remote"], "NC:NEW.NC");
}

TEST_F(ZemTool, PutRefusesWildcardsAndSpecialFilesAndSaysWhatTheyAre) {
    root_.add_directory("NC:");
    start_sim();
    write_local("a.nc", "a");
    // A plain open of a FIFO for reading waits until a writer comes, and none does here. The
    // refusal has to come from the kind of file, or the command would hang.
    ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {{"put", "a.nc", "NC:\\A*.NC"},
         2,
         "zem: put: NC:\\A*.NC: a name of the control cannot hold * or ?\n"},
        {{"put", "pipe", "NC:\\P.NC"},
         1,
         "zem: put: pipe: a FIFO; give - and redirect it to send what it gives\n"},
        {{"put", "/dev/null", "NC:\\N.NC"},
         1,
         "zem: put: /dev/null: a character device; give - and redirect it to send what it gives\n"},
        {{"put", "a.nc", "NC:\\Gr\xe2\x82\xac.NC"},
         2,
         "zem: put: NC:\\Gr\xe2\x82\xac.NC: the control's names cannot hold \"\xe2\x82\xac\"\n"},
    };
    for (const Case& c : cases) {
        ZemResult r = zem(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[2];
        // Only the beginning is compared, so more text may follow the expected message.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    }
    EXPECT_TRUE(fs::is_fifo(work_ / "pipe"));
    // A long name is sent, with a warning.
    ZemResult long_name = zem({"put", "a.nc", "NC:\\ABCDEFGHIJKLMNOPQRSTU.NC"});
    EXPECT_EQ(long_name.code, 0) << long_name.err;
    // The name has 21 letters and ".NC", 24 characters in all, which is more than the 20 that the
    // listing shows.
    EXPECT_NE(long_name.err.find("warning: NC:\\ABCDEFGHIJKLMNOPQRSTU.NC: the control's listing "
                                 "shows 20 characters of a name"),
              std::string::npos)
        << long_name.err;
}

TEST_F(ZemTool, NamesAreIso88591OnTheLineAndUtf8HereBothWays) {
    root_.add_directory("NC:");
    start_sim();
    write_local("\xc3\xbcmlaut.nc", "G1");  // "ümlaut.nc" in UTF-8
    ZemResult put = zem({"put", "\xc3\xbcmlaut.nc", "NC:\\"});
    ASSERT_EQ(put.code, 0) << put.err;
    // On the line: ISO 8859-1, one byte for the letter.
    bool seen = false;
    for (const std::string& t : pc_telegrams()) {
        // Each C_FL sets seen anew, so the last one decides. The ASCII letters arrive as capitals,
        // but the first letter stays the small one, 0xFC.
        if (t.rfind("C_FL ", 0) == 0) seen = t.find(hex("\xfcMLAUT.NC")) != std::string::npos;
    }
    EXPECT_TRUE(seen);

    ZemResult ls = zem({"ls", "NC:"});
    // Ten bytes make nine characters here: two bytes for the first letter and eight for MLAUT.NC.
    EXPECT_EQ(ls.out.substr(0, 10), "\xc3\xbcMLAUT.NC") << ls.out;
    fs::create_directory(work_ / "back");
    ZemResult get = zem({"get", "NC:\\\xc3\xbcMLAUT.NC", "back"});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(read_file(work_ / "back" / "\xc3\xbcMLAUT.NC"), "G1");
}

TEST_F(ZemTool, ALocalFailureNamesThePathAndTheSystemsReason) {
    root_.add_file("NC:A.BIN", "a");
    start_sim();
    ZemResult r = zem({"get", "NC:/A.BIN", "sub/dir/a.bin"});
    // Exit code 4 marks a failure on this side, as opposed to 1 for an error reported by the
    // control.
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "zem: get: cannot create sub/dir/a.bin: No such file or directory\n");
    EXPECT_EQ(count_of(pc_mnemonics(), "R_FL"), 0);  // nothing asked of the control

    // A device that takes nothing: written through, its failure told to the control.
    ZemResult full = zem({"get", "NC:/A.BIN", "/dev/full"});
    // /dev/full can be opened, but writing to it fails with ENOSPC. Unlike the missing directory
    // above, this failure therefore shows only once data has come from the control.
    EXPECT_EQ(full.code, 4);
    EXPECT_EQ(full.err, "zem: get: cannot write /dev/full: No space left on device\n");
    // The simulator is a separate party and may log the break after zem has ended, so the line is
    // waited for.
    EXPECT_TRUE(sim().wait_for_line("SERIES S_FL broken off with T_BD 101", 5000));
}

TEST_F(ZemTool, AControlsErrorTextIsShownEscapedAsUtf8) {
    root_.add_file("NC:A.BIN", "a");
    // "Fehler ESC]0;x BEL Grüße" in ISO 8859-1.
    const std::string text = std::string("Fehler \x1b]0;x\x07 Gr\xfc\xdf") + "e";
    start_sim({"--reply", "R_FL=T_ER:02" + text_hex(text)});
    ZemResult r = zem({"get", "NC:\\A.BIN", "a.bin"});
    EXPECT_EQ(r.code, 1);
    // The control bytes 0x1b and 0x07 come out as printable escapes, so a terminal does not act on
    // them. The letters 0xFC and 0xDF are real text and become two UTF-8 bytes each.
    EXPECT_EQ(r.err,
              "zem: get: NC:\\A.BIN: Fehler \\x1b]0;x\\x07 Gr\xc3\xbc\xc3\x9f"
              "e\n");
}

// zem run with its standard output on /dev/full, as "zem ls > /dev/full" runs it; its exit code.
int exit_code_onto_full_device(const std::string& device, const std::vector<std::string>& args) {
    const std::string program = tool_program_path("zem");
    pid_t pid = fork();
    // The child leaves only through execv or _exit. A plain exit would run the test program's exit
    // handlers and flush its copied output buffers a second time.
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        int null = open("/dev/null", O_RDWR);
        // 126 here and 127 after a failed execv differ from the 4 the test expects, so a broken
        // setup cannot pass for zem's own answer.
        if (full < 0 || null < 0) _exit(126);
        dup2(full, STDOUT_FILENO);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("ZEM_COM1", device.c_str(), 1);
        // argv only borrows the characters of program and args, which both live until execv. execv
        // does not write to them, and needs the null pointer at the end to find where the list
        // stops.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is told as 128 plus its number, as a shell does: signal 11 gives 139,
    // which no check here takes for an exit code of zem.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ZemTool, StandardOutputThatCannotBeWrittenIsALocalFailure) {
    root_.add_file("PLC:A.SYS", "a");
    start_sim({"--drive", "PLC:"});
    // Both a listing and a file's content are tried, because a full device must not be reported as
    // success for either kind of output.
    EXPECT_EQ(exit_code_onto_full_device(sim().device(), {"ls"}), 4);
    EXPECT_EQ(exit_code_onto_full_device(sim().device(), {"get", "PLC:\\A.SYS", "-"}), 4);
}

}  // namespace
}  // namespace zem_test
