// A sample's file name as the file system gives it, byte for byte: a name whose bytes are well-formed
// UTF-8 is loaded, kept and saved as it is; any other is refused whole by every way a file is chosen, and
// stepping through the folder passes over it.
#include "engine/track/TrackEngine.h"
#include "processor/frame/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/SampleAssetFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

const juce::String notStorable = "The sample's file path is too long or not valid text; rename the file.";

std::string bytesOf(const juce::String& text)
{
    return text.toStdString();
}

struct SampleFileNameBytes : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File root =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("sample-name-bytes-" + juce::String::toHexString(juce::Random().nextInt64()));
    std::unique_ptr<PluginProcessor> processor;

    void SetUp() override { ASSERT_TRUE(root.createDirectory().wasOk()); }
    void TearDown() override
    {
        processor.reset();
        root.deleteRecursively();
    }

    void settle(PluginProcessor& p)
    {
        ASSERT_TRUE(runMessageLoopUntil(
            [&p] { return !p.hasQueuedSampleFolderScans() && !p.hasQueuedSampleLoads(); }, 10000));
    }

    static void writeWav(const std::string& path, int seed)
    {
        const auto bytes = fixtures::wavBytes(1, 2400, 48000.0, seed);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        ASSERT_EQ(std::fwrite(bytes.getData(), 1, bytes.getSize(), file), bytes.getSize());
        std::fclose(file);
    }

    // A path made of exactly these bytes, as a directory entry, a drop or the dialog hands it over.
    static juce::String pathText(const std::string& bytes)
    {
        return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
    }

    void loadPath(const std::string& path)
    {
        processor->enqueueSampleLoad(0, pathText(path), false);
        settle(*processor);
    }

    // One step of the track through its folder, with its listing and load run to the end.
    void step(int direction)
    {
        for (int i = 0; i < 10 && processor->getSampleFolderBrowseState(0).busy; ++i)
            settle(*processor);
        ASSERT_TRUE(processor->getSampleFolderBrowseState(0).canStep);
        processor->stepSampleFolder(0, direction);
        settle(*processor);
    }

    std::string name() const { return bytesOf(processor->getSampleName(0)); }
    std::string path() const { return bytesOf(processor->getSampleSourcePath(0)); }
};

TEST_F(SampleFileNameBytes, ANameIsDescribedWholeOrRefusedWholeByEveryWayAFileIsChosen)
{
    struct Case
    {
        const char* what;
        std::string stem;
        bool storable;
    };
    const Case cases[] = {
        {"Latin-1 u umlaut", "M\xFCller", false},
        {"Latin-1 e acute", "Caf\xE9", false},
        {"Latin-1 degree sign", "kick 90\xB0", false},
        {"Latin-1 copyright sign", "\xA9 2019 hat", false},
        {"Latin-1 one half", "hat \xBD", false},
        {"overlong slash", "\xC0\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"Shift-JIS", "\x83\x54\x83\x93", false},
        {"lead byte without its continuation", "\xC3\x28", false},
        // Latin-1 "E acute, registered sign" is also the UTF-8 of U+026E: a valid name, kept as it is.
        {"C9 AE, a valid two-byte character", "\xC9\xAE tail", true},
        {"two-byte characters", "caf\xC3\xA9 \xC3\xBC", true},
        {"three-byte character", "\xE2\x82\xAC euro", true},
        {"four-byte character", "\xF0\x9F\xA5\x81 drum", true},
    };

    int folderNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto folder = root.getFullPathName().toStdString() + "/f" + std::to_string(++folderNumber);
        ASSERT_TRUE(juce::File(folder).createDirectory().wasOk());
        const auto a = folder + "/a.wav";
        const auto b = folder + "/b " + c.stem + ".wav";
        const auto cFile = folder + "/c.wav";
        writeWav(a, 1);
        writeWav(b, 2);
        writeWav(cFile, 3);
        processor = std::make_unique<PluginProcessor>();
        processor->getTrackRuntime(0)->engine->switchToSampleTrack();

        // Chosen by hand (a drop or the dialog hands the processor the file's path).
        loadPath(a);
        ASSERT_EQ(path(), a);
        const auto entry = processor->getHistory().currentEntryId();
        loadPath(b);
        if (c.storable)
        {
            EXPECT_EQ(name(), "b " + c.stem + ".wav");
            EXPECT_EQ(path(), b);
            EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");

            // A second instance reads the saved project back with the same name and path bytes.
            juce::MemoryBlock chunk;
            processor->getStateInformation(chunk);
            PluginProcessor reader;
            ASSERT_TRUE(reader.readState(chunk.getData(), chunk.getSize()));
            EXPECT_EQ(bytesOf(reader.getSampleName(0)), "b " + c.stem + ".wav");
            EXPECT_EQ(bytesOf(reader.getSampleSourcePath(0)), b);
        }
        else
        {
            // Refused whole: the message, the old sample and path, and no history step.
            EXPECT_EQ(processor->getTrackSampleLoadMessage(0), notStorable);
            EXPECT_EQ(name(), "a.wav");
            EXPECT_EQ(path(), a);
            EXPECT_EQ(processor->getHistory().currentEntryId(), entry);
        }

        // NEXT from a and PREV from c stop on it, or pass over it.
        loadPath(a);
        step(1);
        EXPECT_EQ(path(), c.storable ? b : cFile);
        loadPath(cFile);
        step(-1);
        EXPECT_EQ(path(), c.storable ? b : a);
        EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");
        if (c.storable)
            EXPECT_EQ(name(), "b " + c.stem + ".wav");
        processor.reset();
    }
}

// A name is joined to its folder as it is: one that starts with "~" names a file in that folder, not a home
// folder, whether it is chosen by hand or reached by NEXT and PREV.
TEST_F(SampleFileNameBytes, ANameThatStartsWithATildeIsLoadedAndReachedWithItsOwnPath)
{
    const char* const names[] = {"~.wav", "~b take.wav", "~root.wav", "~~.wav", "a~.wav"};
    int folderNumber = 0;
    for (const auto* const tildeName : names)
    {
        SCOPED_TRACE(tildeName);
        const auto folder = root.getFullPathName().toStdString() + "/t" + std::to_string(++folderNumber);
        ASSERT_TRUE(juce::File(folder).createDirectory().wasOk());
        const auto other = folder + "/0.wav";
        const auto named = folder + "/" + tildeName;
        writeWav(other, 1);
        writeWav(named, 2);
        processor = std::make_unique<PluginProcessor>();
        processor->getTrackRuntime(0)->engine->switchToSampleTrack();

        loadPath(named);
        EXPECT_EQ(path(), named);
        EXPECT_EQ(name(), tildeName);
        EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");

        // Two files: NEXT and PREV from the other one both reach it.
        for (const int direction : {1, -1})
        {
            loadPath(other);
            ASSERT_EQ(path(), other);
            step(direction);
            EXPECT_EQ(path(), named) << "direction " << direction;
            EXPECT_EQ(name(), tildeName);
            EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");
        }
        processor.reset();
    }
}

TEST_F(SampleFileNameBytes, NextAndPrevVisitEveryFileOfAFolderWithTildeNames)
{
    const std::string folder = root.getFullPathName().toStdString();
    const std::vector<std::string> files{"a.wav", "m~.wav", "~b take.wav", "~.wav", "z.wav"};
    int seed = 0;
    for (const auto& file : files)
        writeWav(folder + "/" + file, ++seed);
    processor = std::make_unique<PluginProcessor>();
    processor->getTrackRuntime(0)->engine->switchToSampleTrack();

    for (const int direction : {1, -1})
    {
        SCOPED_TRACE(direction);
        loadPath(folder + "/a.wav");
        std::vector<std::string> visited{name()};
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            step(direction);
            EXPECT_EQ(path(), folder + "/" + name());
            visited.push_back(name());
        }
        // Every file once, back where it began.
        EXPECT_EQ(visited.back(), "a.wav");
        visited.pop_back();
        std::sort(visited.begin(), visited.end());
        auto expected = files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(processor->getTrackSampleLoadMessage(0), "");
    }
}

} // namespace
} // namespace velkora
