// SPDX-License-Identifier: Apache-2.0
// The pieces of a backup that need no control: the SHA-256 of its files, its manifest written
// and read back (and what is no manifest), the directories a restore visits, and the commit
// of fetched files on the committer's thread.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zem/backup_commit.h"
#include "zem/manifest.h"
#include "zem/sha256.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory of the test's own, removed with what it holds.
class ScratchDir {
   public:
    // mkdtemp turns the six X into a unique name in place, so the pattern has to be a writable
    // string. path_ is set only once the directory exists; an empty path_ therefore means that
    // there is nothing to remove.
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "zem_manifest_XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    // The error_code overload keeps remove_all from throwing out of a destructor, which would end
    // the whole test program.
    ~ScratchDir() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

   private:
    fs::path path_;
};

// Hashes the text with a single add call. The other tests take their expected checksums from here,
// which is why this result is itself held against published digests below.
std::string sha256_of(const std::string& text) {
    ZemSha256 sum;
    sum.add(text.data(), text.size());
    return sum.hex();
}

TEST(Sha256, KnownDigestsAndPiecesAddUpToTheWhole) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block, a second one is needed.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        // For the empty text this still calls add once with size 0, while the piecewise sum below
        // is asked for its digest with no add at all. Both must give the digest of nothing.
        EXPECT_EQ(sha256_of(c.text), c.digest);
        // The same bytes in uneven pieces.
        ZemSha256 pieces;
        // The step runs 1, 2, ... 97 and then starts at 1 again (97 % 97 + 1). at moves on by the
        // old step before the step changes, so the pieces neither overlap nor leave gaps. The
        // uneven sizes make pieces end at many different places within a 64-byte block.
        for (std::size_t at = 0, step = 1; at < c.text.size(); at += step, step = step % 97 + 1) {
            // The last piece is cut to what is left. The 56-byte text goes in as 1 + 2 + ... + 10
            // = 55 bytes, and then as min(11, 1) = 1 byte.
            pieces.add(c.text.data() + at, std::min(step, c.text.size() - at));
        }
        EXPECT_EQ(pieces.hex(), c.digest);
    }
}

TEST(Sha256, OfAFileAndOfOneThatCannotBeRead) {
    ScratchDir dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(dir.path() / "abc") << "abc";
    std::string hex;
    ASSERT_TRUE(zem_sha256_of_file((dir.path() / "abc").string(), hex));
    EXPECT_EQ(hex, sha256_of("abc"));
    EXPECT_FALSE(zem_sha256_of_file((dir.path() / "none").string(), hex));
    // The reason for the failure comes through errno, so it is checked before another library call
    // can change it.
    EXPECT_EQ(errno, ENOENT);
}

// Builds an entry with a fixed time. The checksum is taken from the name, not from any content: it
// only has to be well formed and different for each name. A directory keeps an empty one.
ZemManifestEntry entry(const std::string& name, ZemManifestKind kind, std::uint64_t size,
                       std::uint32_t bits) {
    ZemManifestEntry e;
    e.name = name;
    e.kind = kind;
    e.size = size;
    e.mtime = "2024-03-05T14:07:08";
    // Only the lowest bit gives the letter: 0x01 becomes "R", while a directory's 0x10 leaves the
    // field empty.
    e.attributes = bits & 1 ? "R" : "";
    e.bits = bits;
    if (kind != ZemManifestKind::kDirectory) e.sha256 = sha256_of(name);
    return e;
}

TEST(Manifest, WrittenAndReadBackAsItWas) {
    ScratchDir dir;
    ZemManifest manifest;
    manifest.incomplete = true;
    manifest.why = "3 left out";
    // The entries cover the three kinds. The size 4000000000 is above 2147483647, so it would not
    // survive a signed 32-bit number. The literal is split after \xfc because B and E are hex
    // digits too and would be taken into the escape.
    manifest.entries = {
        entry("PLC:\\SUB", ZemManifestKind::kDirectory, 0, 0x10),
        // An ISO 8859-1 letter (0xFC is u with diaeresis) goes out as UTF-8 and comes back.
        entry("PLC:\\SUB\\\xfc"
              "BER.NC",
              ZemManifestKind::kBinary, 12, 0x01),
        entry("NC:\\P1.H", ZemManifestKind::kText, 4000000000u, 0),
    };
    const std::string path = (dir.path() / "MANIFEST.tsv").string();
    ASSERT_TRUE(zem_manifest_write(path, manifest));
    // The finished manifest must be the only file left; the temporary one beside it has to be
    // gone.
    EXPECT_FALSE(fs::exists(path + ".part"));
    // The file is first looked at as plain lines. A round trip alone would not notice a change of
    // format that the writer and the reader made together.
    std::ifstream in(path);
    std::string first, heading, dir_line, file_line;
    std::getline(in, first);
    std::getline(in, heading);
    std::getline(in, dir_line);
    std::getline(in, file_line);
    EXPECT_EQ(first, "# incomplete: 3 left out");
    EXPECT_EQ(heading, "name\tsize\tmtime\tattributes\tkind\tbits\tsha256");
    // Empty fields keep their tabs, so the line still has seven fields: two tabs in a row stand
    // around the empty attributes, and the line ends in a tab before the empty checksum. The bits
    // are padded to eight hex digits.
    EXPECT_EQ(dir_line, "PLC:\\SUB\t0\t2024-03-05T14:07:08\t\tdir\t0x00000010\t");
    EXPECT_EQ(file_line.substr(0, file_line.find('\t')),
              "PLC:\\SUB\\\xc3\xbc"
              "BER.NC");

    ZemManifest read;
    std::string problem;
    ASSERT_TRUE(zem_manifest_read(path, read, problem)) << problem;
    EXPECT_TRUE(read.incomplete);
    EXPECT_EQ(read.why, "3 left out");
    // This has to stop the test on a wrong count, since the loop below indexes three entries.
    ASSERT_EQ(read.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.entries[i].name, manifest.entries[i].name);
        EXPECT_EQ(read.entries[i].kind, manifest.entries[i].kind);
        EXPECT_EQ(read.entries[i].size, manifest.entries[i].size);
        EXPECT_EQ(read.entries[i].bits, manifest.entries[i].bits);
        EXPECT_EQ(read.entries[i].sha256, manifest.entries[i].sha256);
    }
    EXPECT_TRUE(read.entries[1].is_protected());
    EXPECT_FALSE(read.entries[2].is_protected());
}

TEST(Manifest, WhatIsNoManifestIsRefusedWithItsLine) {
    const std::string heading = "name\tsize\tmtime\tattributes\tkind\tbits\tsha256\n";
    // Sixty-four letters a have the form of a checksum, so a line that uses it can only be refused
    // for another field.
    const std::string sum(64, 'a');
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"", "no heading line: not a manifest"},
        {"name\tkind\n",
         "line 1: not the heading \"" + heading.substr(0, heading.size() - 1) + "\""},
        {heading + "A:\\X\t1\t\t\tbinary\t0x0\n", "line 2: not 7 tab-separated fields"},
        {heading + "A:\\X\t-1\t\t\tbinary\t0x0\t" + sum + "\n",
         "line 2: size \"-1\" is not a number"},
        {heading + "A:\\X\t1\t\t\tfile\t0x0\t" + sum + "\n",
         "line 2: kind \"file\" is not dir, binary or text"},
        {heading + "A:\\X\t1\t\t\tbinary\tzz\t" + sum + "\n",
         "line 2: bits \"zz\" are not a hex number"},
        {heading + "A:\\X\t1\t\t\tbinary\t0x0\tabc\n",
         "line 2: sha256 \"abc\" is not 64 hex digits"},
        {heading + "\t1\t\t\tbinary\t0x0\t" + sum + "\n", "line 2: not a name of the control"},
        // A letter that the control's code page does not have.
        {heading + "A:\\\xe2\x82\xac\t1\t\t\tbinary\t0x0\t" + sum + "\n",
         "line 2: not a name of the control"},
    };
    ScratchDir dir;
    const std::string path = (dir.path() / "M.tsv").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path, std::ios::trunc) << c.text;
        // Both are made anew for each case, so that no message or entry of the case before can
        // satisfy the checks.
        ZemManifest read;
        std::string problem;
        EXPECT_FALSE(zem_manifest_read(path, read, problem));
        EXPECT_EQ(problem, c.problem);
    }
    ZemManifest read;
    std::string problem;
    EXPECT_FALSE(zem_manifest_read((dir.path() / "none").string(), read, problem));
    EXPECT_EQ(problem, "No such file or directory");
}

TEST(Manifest, AnEarlierVersionsManifestIsReadWithoutChecksums) {
    ScratchDir dir;
    const std::string path = (dir.path() / "MANIFEST.tsv").string();
    std::ofstream(path) << "name\tsize\tmtime\tattributes\nPLC:\\A.NC\t5\t2024-03-05T14:07:08\tR\n";
    ZemManifest read;
    std::string problem;
    ASSERT_TRUE(zem_manifest_read(path, read, problem)) << problem;
    // The four-column heading is accepted as a whole, while the two-column one in the test above
    // is refused. A caller can tell from legacy that the empty sha256 is no damage.
    EXPECT_TRUE(read.legacy);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].size, 5u);
    EXPECT_EQ(read.entries[0].mtime, "2024-03-05T14:07:08");
    EXPECT_EQ(read.entries[0].sha256, "");
}

TEST(Manifest, ControlNamesAndTheDirectoriesARestoreVisits) {
    // The parent of a file at the top keeps the backslash after the drive, but a subdirectory
    // comes without one. A name with no drive or directory has an empty parent.
    EXPECT_EQ(zem_control_parent("PLC:\\X.NC"), "PLC:\\");
    EXPECT_EQ(zem_control_parent("PLC:\\SUB\\X.NC"), "PLC:\\SUB");
    EXPECT_EQ(zem_control_parent("X.NC"), "");
    EXPECT_EQ(zem_control_leaf("PLC:\\SUB\\X.NC"), "X.NC");
    EXPECT_EQ(zem_backup_relative_path("PLC:\\SUB\\X.NC"), "PLC/SUB/X.NC");

    // A drive with subdirectories only still gets its top first; an empty directory is
    // visited too.
    std::vector<ZemManifestEntry> entries = {
        entry("NC:\\A", ZemManifestKind::kDirectory, 0, 0x10),
        entry("NC:\\A\\B", ZemManifestKind::kDirectory, 0, 0x10),
        entry("NC:\\A\\X.NC", ZemManifestKind::kBinary, 1, 0),
        entry("PLC:\\Y.NC", ZemManifestKind::kBinary, 1, 0),
    };
    std::vector<ZemManifestDirectory> directories = zem_manifest_directories(entries);
    ASSERT_EQ(directories.size(), 4u);
    EXPECT_EQ(directories[0].name, "NC:\\");
    EXPECT_EQ(directories[0].entries, std::vector<std::size_t>{0});
    EXPECT_EQ(directories[1].name, "NC:\\A");
    EXPECT_EQ(directories[1].entries, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(directories[2].name, "NC:\\A\\B");
    EXPECT_TRUE(directories[2].entries.empty());
    EXPECT_EQ(directories[3].name, "PLC:\\");
}

TEST(BackupCommit, StoresTheFileWithItsTimeAndChecksumOnEitherThread) {
    // The whole run is done once without and once with overlap, and the results must be the same.
    for (bool overlap : {false, true}) {
        SCOPED_TRACE(overlap);
        ScratchDir dir;
        ZemCommitter committer(overlap);
        const int files = 20;
        for (int i = 0; i < files; ++i) {
            ZemBackupFile file;
            std::string part = (dir.path() / (".part" + std::to_string(i))).string();
            ASSERT_EQ(file.open(part), 0);
            std::string content = "file " + std::to_string(i);
            // In two pieces, as two S_FL telegrams bring them.
            ASSERT_TRUE(file.write(reinterpret_cast<const std::uint8_t*>(content.data()), 3));
            ASSERT_TRUE(file.write(reinterpret_cast<const std::uint8_t*>(content.data()) + 3,
                                   content.size() - 3));
            // file goes out of scope at the end of each round, so what is handed over must hold
            // all that the commit needs. The times differ by file: tag 3 gets 1709647628 + 6,
            // which would show up a mix-up between files.
            committer.submit(file.hand_over(static_cast<std::size_t>(i),
                                            (dir.path() / ("F" + std::to_string(i))).string(),
                                            1709647628 + 2 * i));
        }
        // A target whose directory is missing: its outcome says what failed.
        ZemBackupFile lost;
        ASSERT_EQ(lost.open((dir.path() / ".lost").string()), 0);
        // Tag 99 lies outside the tags 0 to 19 of the good files, so the failure can be picked out
        // below.
        committer.submit(lost.hand_over(99, (dir.path() / "missing" / "G").string(), -1));
        std::vector<ZemCommitOutcome> outcomes = committer.collect();
        // An outcome may come from collect or only from finish, depending on how far the commits
        // have got. The two are joined, and the count of 21 shows that none is lost or given
        // twice.
        for (const ZemCommitOutcome& o : committer.finish()) outcomes.push_back(o);
        ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(files + 1));
        // Outcomes are matched by tag, so the test does not rest on their order.
        for (const ZemCommitOutcome& o : outcomes) {
            if (o.tag == 99) {
                EXPECT_EQ(o.error, ENOENT);
                EXPECT_EQ(o.step, "rename");
                // A failed rename must not leave the temporary file behind.
                EXPECT_FALSE(fs::exists(dir.path() / ".lost"));
                continue;
            }
            std::string content = "file " + std::to_string(o.tag);
            EXPECT_EQ(o.error, 0);
            EXPECT_EQ(o.size, content.size());
            EXPECT_EQ(o.sha256, sha256_of(content));
            fs::path stored = dir.path() / ("F" + std::to_string(o.tag));
            std::ifstream in(stored);
            // Reading through stream buffer iterators keeps the space in "file 7", where >> would
            // stop at it.
            std::string read((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(read, content);
            struct stat status {};
            ASSERT_EQ(::stat(stored.c_str(), &status), 0);
            EXPECT_EQ(status.st_mtime, 1709647628 + 2 * static_cast<long>(o.tag));
            EXPECT_FALSE(fs::exists(dir.path() / (".part" + std::to_string(o.tag))));
        }
    }
}

TEST(BackupCommit, AFileNotHandedOverLeavesNothingAndNoNameIsTakenTwice) {
    ScratchDir dir;
    const std::string part = (dir.path() / ".part").string();
    {
        // The inner block makes both objects end before the check that the temporary file is gone.
        ZemBackupFile file;
        ASSERT_EQ(file.open(part), 0);
        ASSERT_TRUE(file.write(reinterpret_cast<const std::uint8_t*>("abc"), 3));
        ZemBackupFile other;
        EXPECT_EQ(other.open(part), EEXIST);  // never written through another's file
    }
    EXPECT_FALSE(fs::exists(part));
    // A link in the temporary name's place is not followed.
    std::ofstream(dir.path() / "elsewhere") << "keep";
    fs::create_symlink(dir.path() / "elsewhere", part);
    ZemBackupFile file;
    // Had the link been followed, "keep" would have been overwritten through it.
    EXPECT_EQ(file.open(part), EEXIST);
    std::ifstream in(dir.path() / "elsewhere");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

}  // namespace
