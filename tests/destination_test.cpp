// pnmhost's Destination on each platform: OUT holds the new bytes only once committed, an
// uncommitted or failed one leaves OUT as it was and nothing beside it, whether the module writes
// it by name or pnmhost through its stream; a read-only OUT is refused as a redirect refuses it,
// and a link OUT writes the file it names. (The POSIX suites check the same through the program;
// this also runs where those cannot.)
#include "tools/pnmhost/files/destination.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace pnmhost {
namespace {

// Two bytes longer than kNew (14 against 12), so new bytes written over the old ones without
// truncation would leave a tail, "e\n", and fail the comparison with kNew.
const std::string kOld = "an older file\n";
const std::string kNew = "P5\n1 1\n255\nx";

// Binary mode keeps Windows from turning line ends into others, so the comparison is byte for
// byte. A file that cannot be opened reads as empty, which equals neither kOld nor kNew.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified: a caller that expects more than one name sorts the result first.
std::vector<std::string> namesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Writes kNew as the writer would: the module opens path(), pnmhost writes to stream().
void writeNew(Destination &destination, Writer writer) {
    // The module's way: the ofstream closes, and so flushes, when this branch returns, before the
    // caller can commit. A failed ASSERT here ends only this helper; the calling test runs on.
    if (writer == Writer::Module) {
        std::ofstream out(destination.path(), std::ios::binary);
        out << kNew;
        ASSERT_TRUE(out.good());
        return;
    }
    // With an item size of 1, fwrite returns a byte count, so a short write shows as a mismatch.
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), destination.stream()), kNew.size());
    std::string error;
    ASSERT_TRUE(destination.closeStream(error)) << error;
}

struct Case {
    const char *name;
    Writer writer;
    bool existing;  // OUT is there before
    bool commit;
};

// googletest prints a parameter through this operator, so a failure shows the case's name instead
// of the struct's raw bytes.
std::ostream &operator<<(std::ostream &out, const Case &row) { return out << row.name; }

class DestinationOut : public testing::TestWithParam<Case> {};

TEST_P(DestinationOut, HoldsTheNewBytesOnlyOnceCommitted) {
    const Case row = GetParam();
    const TempDir folder;
    const std::string out = folder.file("out.pgm");
    // The temporary stream closes at the end of the statement, so the old bytes are on disk before
    // the destination opens OUT.
    if (row.existing) std::ofstream(out, std::ios::binary) << kOld;
    {
        // The inner scope ends the destination's life before OUT is examined: for an uncommitted
        // case, what its destructor leaves is what counts.
        Destination destination;
        std::string error;
        ASSERT_TRUE(destination.open(out, row.writer, error)) << error;
        writeNew(destination, row.writer);
        if (row.commit) {
            ASSERT_TRUE(destination.commit(error)) << error;
        }
    }
    if (row.commit) {
        EXPECT_EQ(contents(out), kNew);
    } else if (row.existing) {
        EXPECT_EQ(contents(out), kOld);
    } else {
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // OUT is expected alone if it was there before or was committed, and an empty folder
    // otherwise. Any working file left beside OUT would add a name and fail the comparison.
    const std::vector<std::string> expected = row.commit || row.existing
                                                  ? std::vector<std::string>{"out.pgm"}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(namesIn(folder.path()), expected);
}

// Uncommitted, OUT stays as it was, or stays away.
constexpr Case kCases[] = {
    {.name = "module replaces OUT", .writer = Writer::Module, .existing = true, .commit = true},
    {.name = "module makes OUT", .writer = Writer::Module, .existing = false, .commit = true},
    {.name = "module keeps OUT", .writer = Writer::Module, .existing = true, .commit = false},
    {.name = "module makes none", .writer = Writer::Module, .existing = false, .commit = false},
    {.name = "stream replaces OUT", .writer = Writer::InOrder, .existing = true, .commit = true},
    {.name = "stream makes OUT", .writer = Writer::InOrder, .existing = false, .commit = true},
    {.name = "stream keeps OUT", .writer = Writer::InOrder, .existing = true, .commit = false},
    {.name = "stream makes none", .writer = Writer::InOrder, .existing = false, .commit = false},
};

// Two writers, OUT there or not, committed or not: the eight rows cover every combination.
INSTANTIATE_TEST_SUITE_P(Writers, DestinationOut, testing::ValuesIn(kCases), CaseName());

TEST(Destination, OutInAMissingFolderFailsWithTheReasonAndMakesNothing) {
    const TempDir folder;
    for (const Writer writer : {Writer::Module, Writer::InOrder}) {
        Destination destination;
        std::string error;
        EXPECT_FALSE(destination.open(folder.file("missing/out.pgm"), writer, error));
        EXPECT_FALSE(error.empty());
    }
    // Checked after both writers have tried and their destinations are gone, so neither the
    // missing folder nor a stray file may have appeared.
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

// Root may write a read-only file on POSIX; Windows lets no one.
bool mayWriteReadOnly() {
#ifdef _WIN32
    return false;
#else
    // The effective user is asked, since file permissions are checked against it, not the real
    // one.
    return ::geteuid() == 0;
#endif
}

TEST(Destination, ReadOnlyOutIsRefusedAsARedirectWouldRefuseIt) {
    namespace fs = std::filesystem;
    const TempDir folder;
    const std::string out = folder.file("out.pgm");
    const bool refused = !mayWriteReadOnly();
    for (const Writer writer : {Writer::Module, Writer::InOrder}) {
        SCOPED_TRACE(writer == Writer::Module ? "module" : "stream");
        // Each pass starts from a fresh writable file; the previous pass removed its own, as a
        // read-only one could not be reopened for writing.
        std::ofstream(out, std::ios::binary) << kOld;
        fs::permissions(out,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        {
            Destination destination;
            std::string error;
            // One assertion serves both outcomes: open must fail for an ordinary user and succeed
            // for root.
            ASSERT_EQ(destination.open(out, writer, error), !refused) << error;
            if (refused) {
                EXPECT_FALSE(error.empty());
            } else {
                writeNew(destination, writer);
                ASSERT_TRUE(destination.commit(error)) << error;
            }
        }
        EXPECT_EQ(contents(out), refused ? kOld : kNew);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"out.pgm"});
        // Windows removes no read-only file.
        fs::permissions(out, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(out);
    }
}

TEST(Destination, LinkOutWritesTheFileItNamesAndStaysALink) {
    const TempDir folder;
    const std::string target = folder.file("target.pgm"), link = folder.file("link.pgm");
    // The link's target is relative, so it resolves within the link's own folder whatever the
    // working directory. The condition is the error code, true when the link could not be made.
    if (std::error_code made; std::filesystem::create_symlink("target.pgm", link, made), made) {
        GTEST_SKIP() << "no symbolic links here: " << made.message();
    }
    for (const Writer writer : {Writer::Module, Writer::InOrder}) {
        SCOPED_TRACE(writer == Writer::Module ? "module" : "stream");
        // Put back for each writer; otherwise the second pass would find kNew left by the first
        // and prove nothing.
        std::ofstream(target, std::ios::binary) << kOld;
        Destination destination;
        std::string error;
        ASSERT_TRUE(destination.open(link, writer, error)) << error;
        writeNew(destination, writer);
        ASSERT_TRUE(destination.commit(error)) << error;
        // is_symlink looks at the link itself, so a commit that replaced the link with a regular
        // file would fail here even with the right contents. The destination is still alive, so
        // commit alone must have left the folder in this state.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(contents(target), kNew);
        std::vector<std::string> names = namesIn(folder.path());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"link.pgm", "target.pgm"}));
    }
}

}  // namespace
}  // namespace pnmhost
