// The AIC file under hostile use: runs saving to it at the same time, symbolic links, devices,
// modes, owners and hard links, numbers that are not finite, temporaries left by killed runs, and a
// lock that another run holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "compare/compare.h"
#include "compare_support.h"

namespace fs = std::filesystem;

namespace {

// The names of the records of an AIC file, in its order.
std::vector<std::string> names(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream lines(slurp(path));
    // A line without a blank is taken whole, because npos makes substr run to its end. An empty
    // line would give an empty name, so the size of the result counts lines too.
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(0, line.find(' ')));
    return out;
}

// After the name come log-likelihood, K and degrees of freedom. The file holds the last two the
// other way round: A has K 3 and 10 df here, but "10 3" in its record.
const std::vector<Fit> abc = {
    {"A", -100, 3, 10, 0.05, 0, 0},
    {"B", -98, 5, 8, 0.2, 24, 16},
    {"C", -99.5, 4, 9, 0.1, 0, 0},
};
// D is none of the names in abc, so merging it with them gives four models. The closing newline
// lets a test append further records.
const std::string drecord = "D 0 -101.5 7 6 0.25 12.5 7\n";

// Each call builds its own Bench, so models of an earlier call can reach a later one only through
// the file.
std::string runtest(const std::string& path, const std::vector<Fit>& fits) {
    Bench b("PROC TEST AICSAVE=" + path + ";\n");
    setup(b, fits);
    dotest(b.st.rd, b.st.rep, b.st.study, b.st.sizes.npar, b.st.saved);
    return b.report();
}

// Follows symbolic links. A failing stat is reported but does not stop the test; the caller then
// gets a zeroed struct.
struct stat statof(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

TEST(AicLock, TwoRunsSavingAtOnceKeepEveryRecord) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    std::string held;
    // These records must survive all 40 rewrites: a save that started from an outdated copy would
    // drop what the other process had just added.
    for (int i = 0; i < 300; ++i) held += "OLD" + std::to_string(i) + " 0 -100 1 1 0 0 0\n";
    spill(aic, held);

    // Two processes, each saving two models of its own in every one of 20 rounds.
    const int rounds = 20;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        // The child must leave by _exit: returning would run the rest of the test a second time,
        // and the destructor of Scratch would remove the folder the other processes still use. The
        // alarm kills a child stuck on the lock, which the parent sees as WIFEXITED being false.
        if (kids[k] == 0) {
            alarm(60);
            for (int r = 0; r < rounds; ++r) {
                // Process and round are both in the name, as in P1R7A, so no two saves share a
                // name and no record is dropped as a duplicate.
                const std::string tag = "P" + std::to_string(k) + "R" + std::to_string(r);
                const std::string report = runtest(aic, {{tag + "A", -100, 3, 10, 0.05, 0, 0}, {tag + "B", -98, 5, 8, 0.2, 24, 16}});
                // A warning about the file, such as a lock waited for in vain or a missing file,
                // means this round did not save cleanly.
                if (report.find("AIC file") != std::string::npos || report.find("old AIC") != std::string::npos)
                    _exit(2);
            }
            _exit(0);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    const std::vector<std::string> got = names(aic);
    const std::set<std::string> distinct(got.begin(), got.end());
    // 300 old records and 2 processes * 20 rounds * 2 models = 380. Comparing with the set then
    // shows that no record was written twice.
    EXPECT_EQ(got.size(), 300u + 2 * rounds * 2);
    EXPECT_EQ(distinct.size(), got.size());
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < rounds; ++r)
            for (const char* m : {"A", "B"}) {
                const std::string name = "P" + std::to_string(k) + "R" + std::to_string(r) + m;
                EXPECT_TRUE(distinct.count(name)) << name;
            }
    EXPECT_TRUE(distinct.count("OLD0") && distinct.count("OLD299"));
    EXPECT_EQ(s.entries(), 1);  // no temporary left
}

TEST(AicLock, ASymbolicLinkKeepsNamingTheFileThatGetsTheRecords) {
    Scratch s;
    const std::string target = s.path("target.aic"), link = s.path("link.aic");
    spill(target, drecord);
    fs::create_symlink(target, link);
    runtest(link, abc);
    // Renaming a new file onto the link's own name would have replaced the link with a regular
    // file and left the target without the new records.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(names(target).size(), 4u);

    // A link to a file that does not exist yet gets that file.
    const std::string later = s.path("later.aic"), dangling = s.path("dangling.aic");
    fs::create_symlink(later, dangling);
    const std::string r = runtest(dangling, abc);
    EXPECT_NE(r.find(" *** WARNING: old AIC file not found.\n"), std::string::npos) << r;
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(names(later).size(), 3u);
    // The two links and their two targets, with no temporary beside either.
    EXPECT_EQ(s.entries(), 4);
}

TEST(AicLock, WhatIsNotARegularFileIsNeitherReadNorWritten) {
    Scratch s;
    const std::string fifo = s.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The name itself is a link, so the kind of file has to be judged after following it.
    const std::string tonull = s.path("tonull");
    fs::create_symlink("/dev/null", tonull);
    alarm(30);  // reading a pipe nobody writes to would wait for ever
    for (const std::string& name : {std::string("/dev/null"), fifo, tonull}) {
        const std::string r = runtest(name, abc);
        EXPECT_NE(r.find(" *** WARNING: AIC file " + name +
                         " is not a regular file (a device, a pipe or a socket); it is neither read nor written.\n"),
                  std::string::npos)
            << r;
        EXPECT_NE(r.find("Likelihood Ratio Tests"), std::string::npos);
        // The refusal is the only warning: no attempt to write follows it.
        EXPECT_EQ(r.find("can't open"), std::string::npos);
    }
    // The alarm belongs to the whole process and would otherwise kill a later test.
    alarm(0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(tonull));
    EXPECT_EQ(s.entries(), 2);
}

TEST(AicLock, ModeOwnerAndHardLinksAreKept) {
    const bool root = geteuid() == 0;
    // Without root only the first and third cases run.
    struct Case {
        mode_t mode;
        bool linked;   // a second hard link to the file
        bool foreign;  // owned by another user and group (only root can make one)
    } cases[] = {{0600, false, false}, {0640, false, true}, {0600, true, false}, {0604, true, true}};
    for (const Case& c : cases) {
        if (c.foreign && !root) continue;
        Scratch s;
        const std::string aic = s.path("aic.txt"), other = s.path("other.txt");
        spill(aic, drecord);
        // Set explicitly, since the mode spill creates the file with depends on the umask.
        ASSERT_EQ(::chmod(aic.c_str(), c.mode), 0);
        if (c.foreign) { ASSERT_EQ(::chown(aic.c_str(), 4242, 4343), 0); }
        if (c.linked) fs::create_hard_link(aic, other);
        const struct stat before = statof(aic);

        const std::string r = runtest(aic, abc);
        EXPECT_EQ(r.find("AIC file"), std::string::npos) << r;
        const struct stat after = statof(aic);
        // The mask drops the file type bits and keeps the permissions with setuid, setgid and
        // sticky.
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.mode;
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(names(aic).size(), 4u);
        if (c.linked) {
            // A new file renamed into place would have another inode, and the second name would go
            // on showing the old records.
            EXPECT_EQ(after.st_ino, before.st_ino);  // rewritten in place
            EXPECT_EQ(slurp(other), slurp(aic));
        }
        EXPECT_EQ(s.entries(), c.linked ? 2 : 1);
    }
}

TEST(AicLock, AFileWithoutAWriteBitIsMergedAndLeftAlone) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    spill(aic, drecord);
    // The test is not skipped for root, who could open such a file for writing all the same, so
    // the mode itself has to be respected.
    ASSERT_EQ(::chmod(aic.c_str(), 0444), 0);
    const std::string r = runtest(aic, abc);
    EXPECT_NE(r.find(" *** WARNING: can't open old AIC file for output.\n"), std::string::npos) << r;
    EXPECT_EQ(summaryorder(r).size(), 4u);  // D was merged
    EXPECT_EQ(slurp(aic), drecord);
    EXPECT_EQ(statof(aic).st_mode & 07777, 0444u);
}

TEST(AicLock, NumbersThatAreNotFiniteMakeARecordMalformed) {
    // Spelled-out values are tried in either case and with a sign; 1e400 and -1e999 look like
    // ordinary numbers but overflow a double, whose largest value is about 1.8e308.
    const char* bad[] = {
        "G 1 nan 1 1 0.5 1 1",
        "G inf -1 1 1 0.5 1 1",
        "G 1 -1e999 1 1 0.5 1 1",
        "G 1 -1 1 1 NAN 1 1",
        "G 1 -1 1 1 0.5 -infinity 1",
        "G 1 -1 1 1 0.5 1e400 1",
    };
    for (const char* line : bad) {
        Scratch s;
        const std::string aic = s.path("aic.txt");
        const std::string held = drecord + "E 0 -102 6 7 0.3 11 6\n" + line + "\n";
        spill(aic, held);
        const std::string r = runtest(aic, abc);
        EXPECT_NE(r.find(" *** WARNING: AIC file " + aic +
                         ": record 3 is malformed; the records before it are merged and the file is left as it was.\n"),
                  std::string::npos)
            << line << "\n" << r;
        // A, B and C of this run with D and E from the file; the malformed third record adds
        // nothing.
        EXPECT_EQ(summaryorder(r).size(), 5u) << line;
        for (const char* shown : {" nan", "-nan", " inf", "-inf"}) EXPECT_EQ(r.find(shown), std::string::npos) << line;
        EXPECT_EQ(slurp(aic), held) << line;
    }
}

TEST(AicLock, TemporariesOfKilledRunsAreNeverInTheWay) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    spill(aic, drecord);
    // What a hundred runs killed while saving would have left under fixed names.
    spill(aic + ".tmp", "x\n");
    for (int i = 1; i < 100; ++i) spill(aic + ".tmp" + std::to_string(i), "x\n");
    const std::string r = runtest(aic, abc);
    EXPECT_EQ(r.find("AIC file"), std::string::npos) << r;
    EXPECT_EQ(r.find("can't"), std::string::npos) << r;
    EXPECT_EQ(names(aic).size(), 4u);
    // The hundred leftovers, .tmp and .tmp1 to .tmp99, and the AIC file itself.
    EXPECT_EQ(s.entries(), 101);
    EXPECT_EQ(slurp(aic + ".tmp"), "x\n");
}

TEST(AicLock, AFileLockedByAnotherRunIsNeitherReadNorWritten) {
    Scratch s;
    const std::string aic = s.path("aic.txt");
    spill(aic, drecord);
    const int held = ::open(aic.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process, so a second open of the same path
    // conflicts with it even here. That lets one process play both runs; closing this descriptor
    // releases the lock.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    Bench b;
    // The second argument is how long to wait for the lock, in seconds, and reappears in the
    // warning.
    AicFile file(aic, 0.2);
    EXPECT_FALSE(aicread(b.st.rep, b.st.saved, 0, file));
    EXPECT_EQ(file.warnings, std::vector<std::string>{"AIC file " + aic +
                                                      " stayed locked by another run for 0.2 seconds; it is neither "
                                                      "read nor written."});
    EXPECT_EQ(b.st.saved.modnum, 0);

    // Once it is free, it is read.
    ::close(held);
    Bench after;
    AicFile again(aic, 0.2);
    EXPECT_TRUE(aicread(after.st.rep, after.st.saved, 0, again));
    EXPECT_EQ(after.st.saved.modnum, 1);
    // Reading alone must not rewrite the file.
    EXPECT_EQ(slurp(aic), drecord);
}
