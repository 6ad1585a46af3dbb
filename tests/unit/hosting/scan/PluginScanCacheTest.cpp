/*
 * Checks that scanPluginFile asks a format to scan a plugin bundle again only when the parts that
 * matter have changed. A fake format counts its scans, and the fixture builds dated bundles in a
 * temporary folder of its own. Each test calls scanPluginFile with the fixture's format manager
 * and reads the running count, so the order of calls within a test decides the expected numbers.
 * The last test checks newestBundleModificationTime directly.
 */
#include "hosting/scan/PluginScanCache.h"

#include <gtest/gtest.h>

using namespace velkora;

namespace
{
// A format that counts its scans and finds one instrument in every bundle-shaped folder (one with
// Contents/x86_64-linux holding a file), none elsewhere.
class CountingFormat : public juce::AudioPluginFormat
{
public:
    // Running total for one test, since the fixture makes a new format for each. It also counts
    // scans that find nothing.
    int scans = 0;

    juce::String getName() const override { return "VST3"; }
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& path) override
    {
        // Counted before the early return below, so that a repeated scan of an empty bundle shows
        // up in the total.
        ++scans;
        const auto modules = juce::File(path).getChildFile("Contents/x86_64-linux");
        // The search is not recursive and a missing folder gives an empty list, so plain files and
        // bundles without a module both end here.
        if (modules.findChildFiles(juce::File::findFiles, false).isEmpty())
            return;
        auto* description = results.add(new juce::PluginDescription());
        description->name = juce::File(path).getFileNameWithoutExtension();
        description->fileOrIdentifier = path;
        description->isInstrument = true;
        results.add(nullptr); // empty entries are skipped
    }
    bool fileMightContainThisPluginType(const juce::String& path) override { return path.endsWith(".vst3"); }
    juce::String getNameOfPluginFromIdentifier(const juce::String& path) override { return path; }
    // The format never asks for a rescan, so the repeated scans in these tests cannot come from
    // this answer.
    bool pluginNeedsRescanning(const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist(const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override
    {
        return false;
    }

private:
    void createPluginInstance(const juce::PluginDescription&, double, int,
                              PluginCreationCallback callback) override
    {
        // Creation fails with a null instance and an error text, as the tests need descriptions
        // only.
        callback(nullptr, "not here");
    }
};

class PluginScanCacheTest : public testing::Test
{
protected:
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("velkora-scan-" + juce::Uuid().toString());
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership in the constructor, so this pointer is for reading the count and
    // must not be deleted here.
    CountingFormat* format = new CountingFormat();
    // Whole seconds: file times are stored at that resolution here.
    juce::Time past{(juce::Time::currentTimeMillis() - 2 * 3600 * 1000) / 1000 * 1000};

    PluginScanCacheTest() { formats.addFormat(format); }
    ~PluginScanCacheTest() override { folder.deleteRecursively(); }

    // A bundle whose every file and folder is dated two hours back, so a touch is always newer.
    juce::File makeBundle(const juce::String& name, bool withModule = true)
    {
        const auto bundle = folder.getChildFile(name);
        const auto modules = bundle.getChildFile("Contents/x86_64-linux");
        EXPECT_TRUE(modules.createDirectory());
        if (withModule)
            EXPECT_TRUE(modules.getChildFile("module.so").replaceWithText("module"));
        EXPECT_TRUE(bundle.getChildFile("Contents/Info.plist").replaceWithText("plist"));
        EXPECT_TRUE(bundle.getChildFile("Contents/Resources/deep").createDirectory());
        EXPECT_TRUE(bundle.getChildFile("Contents/Resources/deep/data.bin").replaceWithText("data"));
        // Dates are set after all the writing, because creating an entry gives its parent folder a
        // new modification time.
        for (const auto& entry :
             juce::RangedDirectoryIterator(bundle, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime(past);
        // The iterator visits what is inside the bundle but not the bundle folder itself, which
        // needs its own call.
        bundle.setLastModificationTime(past);
        return bundle;
    }
};
} // namespace

TEST_F(PluginScanCacheTest, AnUnchangedBundleIsScannedOnce)
{
    const auto bundle = makeBundle("Cached.vst3");
    const auto first = scanPluginFile(formats, bundle.getFullPathName());
    const auto second = scanPluginFile(formats, bundle.getFullPathName());
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].name, "Cached");
    EXPECT_EQ(format->scans, 1);

    // A change deeper in the bundle is not the module's.
    bundle.getChildFile("Contents/Resources/deep/data.bin")
        .setLastModificationTime(juce::Time::getCurrentTime());
    scanPluginFile(formats, bundle.getFullPathName());
    EXPECT_EQ(format->scans, 1);
}

TEST_F(PluginScanCacheTest, ATouchedModuleOrBundleFileScansAgain)
{
    const auto bundle = makeBundle("Touched.vst3");
    const auto path = bundle.getFullPathName();
    scanPluginFile(formats, path);
    ASSERT_EQ(format->scans, 1);

    int expectedScans = 1;
    for (const auto* part :
         {"Contents/x86_64-linux/module.so", "Contents/Info.plist", "Contents/x86_64-linux"})
    {
        // The counter doubles as the offset in minutes: module.so is dated past + 2, Info.plist
        // past + 3 and the module folder past + 4. Each touch is therefore newer than all earlier
        // ones, and the same number is the scan total expected after it.
        const auto touched = past + juce::RelativeTime::minutes(++expectedScans);
        ASSERT_TRUE(bundle.getChildFile(part).setLastModificationTime(touched)) << part;
        scanPluginFile(formats, path);
        EXPECT_EQ(format->scans, expectedScans) << part;
        // The repeat shows that the rescan was remembered under the new time.
        scanPluginFile(formats, path);
        EXPECT_EQ(format->scans, expectedScans) << part;
    }
}

TEST_F(PluginScanCacheTest, RelativePathsEmptyResultsAndOtherSpellingsAreNotShared)
{
    const auto bundle = makeBundle("Spelled.vst3");
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    scanPluginFile(formats, "Spelled.vst3");
    scanPluginFile(formats, "Spelled.vst3");
    // The working directory belongs to the whole process, so it is put back before the fixture
    // deletes the folder and other tests run.
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ(format->scans, 2);

    const auto empty = makeBundle("Empty.vst3", false);
    EXPECT_TRUE(scanPluginFile(formats, empty.getFullPathName()).empty());
    EXPECT_TRUE(scanPluginFile(formats, empty.getFullPathName()).empty());
    // Both calls for the empty bundle reached the format: 2 + 2 = 4. An empty result is not kept.
    EXPECT_EQ(format->scans, 4);

    scanPluginFile(formats, bundle.getFullPathName());
    scanPluginFile(formats, folder.getFullPathName() + "/./Spelled.vst3");
    scanPluginFile(formats, bundle.getFullPathName());
    // Three calls add two scans, 4 + 2 = 6: the plain absolute path and the "/./" spelling cost
    // one each, and the return to the plain path costs none.
    EXPECT_EQ(format->scans, 6);

    // Not a file the format claims: nothing is scanned.
    EXPECT_TRUE(scanPluginFile(formats, folder.getChildFile("notes.txt").getFullPathName()).empty());
    EXPECT_EQ(format->scans, 6);
}

TEST_F(PluginScanCacheTest, NewestTimeCoversTheBundlePartsThatHoldCode)
{
    const auto bundle = makeBundle("Times.vst3");
    // Exact equality works because past has no millisecond part that the file system could drop.
    EXPECT_EQ(newestBundleModificationTime(bundle), past);
    // A bundle that does not exist gives the zero time instead of an error.
    EXPECT_EQ(newestBundleModificationTime(folder.getChildFile("Missing.vst3")), juce::Time());
    const auto later = past + juce::RelativeTime::seconds(30);
    bundle.getChildFile("Contents/x86_64-linux/module.so").setLastModificationTime(later);
    EXPECT_EQ(newestBundleModificationTime(bundle), later);
}
