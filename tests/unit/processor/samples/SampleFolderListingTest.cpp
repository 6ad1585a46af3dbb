// Listing a sample's folder on the temporary file system, the order of the names and the steps through
// a listing.
#include "processor/samples/SampleFolderListing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

// Fixture for the tests that touch the disk. GoogleTest builds a fresh instance per test, so root
// gets a new random name and cancelled starts as false again; TearDown removes the whole tree, so
// no test sees another's files.
struct SampleFolderScan : ::testing::Test
{
    juce::File root =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("folder-scan-" + juce::String::toHexString(juce::Random().nextInt64()));
    std::atomic<bool> cancelled{false};

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its root
    // folder.
    void SetUp() override { ASSERT_TRUE(root.createDirectory().wasOk()); }
    void TearDown() override { root.deleteRecursively(); }

    // A folder of empty files (a name ending in "/" is a sub-folder).
    juce::File folderWith(const juce::String& name, const std::vector<std::string>& entries)
    {
        const auto folder = root.getChildFile(name);
        EXPECT_TRUE(folder.createDirectory().wasOk());
        for (const auto& entry : entries)
        {
            const auto path = folder.getFullPathName().toStdString() + "/" + entry;
            // The empty check comes first because back() on an empty string is undefined. The file
            // branch opens and at once closes a temporary stream, which leaves an empty file; it
            // needs the braces, since std::ofstream(path) would declare a variable called path.
            if (!entry.empty() && entry.back() == '/')
                std::filesystem::create_directory(path);
            else
                std::ofstream{path};
        }
        return folder;
    }

    // Leaves the limits out, so the defaults of scanSampleFolder apply; the test of other limits
    // calls that function directly.
    SampleFolderListing scan(const juce::File& folder)
    {
        return scanSampleFolder(folder.getFullPathName(), cancelled);
    }
};

TEST_F(SampleFolderScan, ListsSupportedFilesOfOneLevelInNaturalOrder)
{
    // A sibling of the scanned folders, so the link made below points out of the folder being
    // listed.
    const auto linked = folderWith("linked", {"target.flac"});
    // "Take10.wav" follows "take2.wav" because case is ignored and 2 is less than 10, while
    // "X.wav" and "x.wav" tie until the exact comparison puts the capital first. That pair needs a
    // file system that tells case apart. The file "wav" is left out because it has no extension.
    const struct
    {
        const char* what;
        std::vector<std::string> entries;
        std::vector<juce::String> names;
    } cases[] = {
        {"extensions in any case, no other files, no sub-folders",
         {"c.txt", "B.WAV", "a.wav", "sub.wav/", "sub/"},
         {"a.wav", "B.WAV"}},
        {"every supported extension",
         {"d.Flac", "c.aiff", "b.AIF", "a.wav", "e.ogg", "f.mp3", "wav"},
         {"a.wav", "b.AIF", "c.aiff", "d.Flac"}},
        {"numbers by value", {"take 10.aif", "take 9.aif"}, {"take 9.aif", "take 10.aif"}},
        {"case ignored, then exact",
         {"Take10.wav", "take2.wav", "x.wav", "X.wav"},
         {"take2.wav", "Take10.wav", "X.wav", "x.wav"}},
        {"hidden files skipped", {".hidden.wav", "shown.wav"}, {"shown.wav"}},
        {"nothing supported", {"notes.txt"}, {}},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The running number gives each case its own folder, so files of an earlier case cannot
        // turn up in a later listing.
        const auto folder = folderWith("case" + juce::String(index++), c.entries);
        const auto listing = scan(folder);
        EXPECT_EQ(listing.folder, folder.getFullPathName());
        EXPECT_EQ(listing.names, c.names);
        EXPECT_EQ(listing.message, "");
    }

    // A symbolic link to a sample is followed like the file itself.
    const auto withLink = folderWith("with-link", {"own.wav"});
    // The object is the existing target and the argument is the link to create; true allows an
    // existing link to be replaced.
    ASSERT_TRUE(
        linked.getChildFile("target.flac").createSymbolicLink(withLink.getChildFile("link.flac"), true));
    EXPECT_EQ(scan(withLink).names, (std::vector<juce::String>{"link.flac", "own.wav"}));
}

TEST_F(SampleFolderScan, AFolderThatIsNotThereIsUnavailable)
{
    const auto file = folderWith("plain", {"a.wav"}).getChildFile("a.wav");
    // Four ways to have no folder: a missing child, a regular file given as the folder, a drive
    // path and a relative path. All must end in the same message.
    for (const auto& path : {root.getChildFile("missing").getFullPathName(), file.getFullPathName(),
                             juce::String("C:\\Samples"), juce::String("relative/folder")})
    {
        SCOPED_TRACE(path);
        const auto listing = scanSampleFolder(path, cancelled);
        EXPECT_TRUE(listing.names.empty());
        EXPECT_EQ(listing.message, "The sample source folder is unavailable.");
    }
}

TEST_F(SampleFolderScan, ACancelledScanHasNoNamesAndNoMessage)
{
    const auto folder = folderWith("cancelled", {"a.wav", "b.wav"});
    // Set before the call, so the scan finds it from the start and no second thread is needed. The
    // result looks the same as that of a folder with nothing supported in it, so a caller has to
    // consult its own flag to tell the two apart.
    cancelled = true;
    const auto listing = scan(folder);
    EXPECT_TRUE(listing.names.empty());
    EXPECT_EQ(listing.message, "");
}

TEST_F(SampleFolderScan, At65537VisibleEntriesTheFolderHasTooManyFiles)
{
    // One sample and 65535 text files make 65536 visible entries. With the 100 hidden ones the
    // folder holds 65636, so the default bound on all entries has to be larger than the one on
    // visible files.
    std::vector<std::string> entries{"a.wav"};
    for (int i = 1; i < 65536; ++i)
        entries.push_back("file" + std::to_string(i) + ".txt");
    for (int i = 0; i < 100; ++i)
        entries.push_back(".hidden" + std::to_string(i) + ".wav");
    const auto folder = folderWith("many", entries);

    // 65536 visible entries; the hidden ones do not count.
    const auto atLimit = scan(folder);
    EXPECT_EQ(atLimit.names, std::vector<juce::String>{"a.wav"});
    EXPECT_EQ(atLimit.message, "");

    // The 65537th visible entry is a text file: unsupported files use up the limit too. Going over
    // it drops the whole listing, including "a.wav", which was listed a moment ago.
    std::ofstream{folder.getChildFile("one more.txt").getFullPathName().toStdString()};
    const auto overLimit = scan(folder);
    EXPECT_TRUE(overLimit.names.empty());
    EXPECT_EQ(overLimit.message, "The sample folder contains too many files to browse.");
}

TEST_F(SampleFolderScan, HiddenEntriesAndSubFoldersCountTowardTheEntryBoundButAreNeverListed)
{
    // Two visible files among six entries.
    const auto folder =
        folderWith("mixed", {"a.wav", "b.txt", ".hidden.wav", ".hidden", "sub/", ".hidden-folder/"});
    const struct
    {
        const char* what;
        // The first number bounds visible files, the second all entries. "sub/" counts only toward
        // the second: visible files are "a.wav" and "b.txt", so {2, 6} just fits, and {2, 5} fails
        // on the sixth entry.
        SampleFolderScanLimits limits;
        std::vector<juce::String> names;
        juce::String message;
    } cases[] = {
        {"every entry within the bound", {2, 6}, {"a.wav"}, ""},
        {"one entry over the bound", {2, 5}, {}, "The sample folder contains too many files to browse."},
        {"two visible files over a bound of one",
         {1, 100},
         {},
         "The sample folder contains too many files to browse."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto listing = scanSampleFolder(folder.getFullPathName(), cancelled, c.limits);
        EXPECT_EQ(listing.names, c.names);
        EXPECT_EQ(listing.message, c.message);
    }
}

TEST_F(SampleFolderScan, NamesOver8MiBExceedTheBrowserMemoryLimit)
{
    // 250-byte names: 33554 of them stay within 8,388,608 bytes, one more does not.
    std::vector<std::string> entries;
    for (int i = 0; i < 33554; ++i)
    {
        // The number makes the name unique and the filler brings it to 246 bytes, 250 with ".wav".
        // 33554 * 250 is 8,388,500, which leaves 108 bytes, too few for another name.
        auto name = std::to_string(i);
        entries.push_back(name + std::string(246 - name.size(), 'n') + ".wav");
    }
    const auto folder = folderWith("long-names", entries);
    EXPECT_EQ(scan(folder).names.size(), 33554u);

    // Starts with a letter where the others start with a digit, so it is a new file and not an
    // overwritten one.
    std::ofstream{
        folder.getChildFile(juce::String(std::string(246, 'z') + ".wav")).getFullPathName().toStdString()};
    const auto listing = scan(folder);
    EXPECT_TRUE(listing.names.empty());
    EXPECT_EQ(listing.message, "The sample folder names exceed the browser memory limit.");
}

TEST(SampleFileNames, CompareNaturallyIgnoringCaseThenExactly)
{
    // The comparison is a strict "comes before": equal names give false, and swapping two
    // different names swaps the answer.
    const struct
    {
        const char* a;
        const char* b;
        bool before;
    } cases[] = {
        {"take 9.aif", "take 10.aif", true}, {"take 10.aif", "take 9.aif", false},
        {"take2.wav", "Take10.wav", true},   {"X.wav", "x.wav", true},
        {"x.wav", "X.wav", false},           {"same.wav", "same.wav", false},
        {"kick 2.wav", "kick 10.wav", true}, {"b.wav", "A.wav", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareSampleFileNames(c.a, c.b), c.before) << c.a << " / " << c.b;
}

TEST(SampleFolderSteps, StepsWrapAndAnUnlistedFileStepsToItsSortedNeighbour)
{
    // Built by hand, without any file on disk. The names are given in sorted order, which the
    // steps from unlisted files depend on.
    SampleFolderListing listing{"/samples", {"a.wav", "c.wav", "e.wav"}, {}};
    // "d.wav" is not listed but would sit between "c.wav" and "e.wav", so it steps to either of
    // them. "z.wav" and "0.wav" lie beyond the ends and wrap round. Direction 0 from another
    // folder gives the first name, even though "C.WAV" resembles a listed one.
    const struct
    {
        const char* from;
        int direction;
        const char* to;
    } cases[] = {
        {"/samples/a.wav", 1, "/samples/c.wav"},   {"/samples/e.wav", 1, "/samples/a.wav"},
        {"/samples/a.wav", -1, "/samples/e.wav"},  {"/samples/c.wav", -1, "/samples/a.wav"},
        {"/samples/d.wav", 1, "/samples/e.wav"},   {"/samples/d.wav", -1, "/samples/c.wav"},
        {"/samples/z.wav", 1, "/samples/a.wav"},   {"/samples/0.wav", -1, "/samples/e.wav"},
        {"/elsewhere/C.WAV", 0, "/samples/a.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listing.stepFrom(SampleFilePath(c.from), c.direction).value_or("none"), c.to)
            << c.from << " " << c.direction;

    // With no names there is nowhere to go, and a single name offers a step only to a file other
    // than itself.
    const SampleFolderListing none{"/samples", {}, "The sample source folder is unavailable."};
    const SampleFolderListing one{"/samples", {"only.wav"}, {}};
    EXPECT_FALSE(none.canStepFrom(SampleFilePath("/samples/a.wav")));
    EXPECT_FALSE(one.canStepFrom(SampleFilePath("/samples/only.wav")));
    EXPECT_FALSE(one.stepFrom(SampleFilePath("/samples/only.wav"), 1).has_value());
    EXPECT_TRUE(one.canStepFrom(SampleFilePath("/samples/other.wav")));
    EXPECT_EQ(one.stepFrom(SampleFilePath("/samples/other.wav"), -1).value_or("none"), "/samples/only.wav");
    EXPECT_TRUE(listing.canStepFrom(SampleFilePath("/samples/a.wav")));
}

} // namespace
TEST(SampleFileName, AnAbsolutePathNamesTheFileAsJucesFileDoes)
{
    // Beside plain paths these hold doubled slashes, dot segments, trailing slashes, a backslash
    // and a home shortcut. juce::File supplies the expected name, so both functions must agree
    // with it on each of them.
    for (const char* path : {"/samples/kick.wav", "/kick.wav", "/samples/kick", "/samples/.hidden.wav",
                             "/samples/take 1.aif", "/a//b.wav", "/a/./b.wav", "/a/b/../c.wav", "/a/b/",
                             "/a/b/..", "/a/b/.", "/", "/a\\b.wav", "/a./b.wav", "~/kick.wav"})
    {
        EXPECT_EQ(sampleFileNameOf(path), juce::File(path).getFileName()) << path;
        EXPECT_EQ(SampleFilePath(path).getFileName(), juce::File(path).getFileName()) << path;
    }
    // Checked against a literal because juce::File expects an absolute path.
    EXPECT_EQ(sampleFileNameOf("samples/kick.wav"), "kick.wav") << "a path of no absolute form";
}

} // namespace velkora
