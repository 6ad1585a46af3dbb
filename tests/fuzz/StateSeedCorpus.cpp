// Writes the fuzz target's seed corpus: documents the state writer produced, each as a whole chunk
// (first byte 0) and as bare XML text (first byte 1), for the current and several older versions.

#include "support/SavedStateFixtures.h"

#include "processor/state/StateContainer.h"
#include "processor/state/StateDocument.h"

#include <cstdio>
#include <random>

namespace
{

using namespace velkora;

SavedTrackState seedTrack(std::mt19937& random, bool sample)
{
    auto track = sample ? fixtures::sampleTrack() : fixtures::instrumentTrack();
    auto& model = track.stepModel;
    for (int n = 0; n < 6; ++n)
    {
        const int step = static_cast<int>(random() % 64);
        model.setStepNote(step, random() % 128);
        model.setStepLengthFine(step, random() % 1000000);
        model.setStepVelocity(step, 1 + random() % 127);
        model.setStepProbability(step, random() % 101);
        model.setStepCutHz(StepToneKind::highCut, step, 20 + random() % 19981);
        if (sample)
        {
            model.setStepStartSync(step, static_cast<std::int32_t>(random() % 30) - 1);
            model.setStepFade(step, StepParameterKind::fadeOut, random() % 10001);
            model.setStepSamplePlaybackMode(step, static_cast<SamplePlaybackMode>(random() % 4));
        }
        else
        {
            model.setStepLengthSync(step, static_cast<std::int32_t>(random() % 32) - 1);
        }
    }
    track.enabledSteps.words[0] = static_cast<std::uint32_t>(random());
    track.enabledSteps.words[1] = static_cast<std::uint32_t>(random());
    if (!sample)
        track.parameterLocks = fixtures::parameterLocksWith(5, random);
    return track;
}

// Step attributes an older version did not have.
void stripStepsForVersion(juce::XmlElement& track, int version, bool sample)
{
    for (auto* step : track.getChildByName("STEP_OVERRIDES")->getChildIterator())
    {
        auto strip = [step](bool when, std::initializer_list<const char*> names)
        {
            if (when)
                for (const char* name : names)
                    step->removeAttribute(name);
        };
        strip(version < 35, {"probability"});
        strip(version < 31 || (!sample && version < 36), {"lengthSync"});
        strip(version < 34, {"lengthSubBasisPoints"});
        strip(version < 33, {"fadeInBasisPoints", "fadeOutBasisPoints"});
        strip(version < 32, {"startSync"});
        strip(version < 30, {"samplePlaybackMode"});
    }
    if (version < 24)
    {
        track.getChildByName("STEP_OVERRIDES")->deleteAllChildElements();
        for (auto* parameter : track.getChildByName("PARAMETER_LOCKS")->getChildIterator())
            parameter->deleteAllChildElements();
    }
}

bool writeSeed(const juce::File& directory, const juce::String& name, std::uint8_t mode, const void* data,
               std::size_t size)
{
    juce::MemoryBlock seed;
    seed.append(&mode, 1);
    seed.append(data, size);
    return directory.getChildFile(name).replaceWithData(seed.getData(), seed.getSize());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const juce::File directory(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!directory.createDirectory())
        return 1;

    std::mt19937 random(2024);
    int written = 0;
    for (const int version : {39, 37, 34, 29, 28, 24, 20})
    {
        for (const int trackCount : {1, 3})
        {
            std::vector<SavedTrackState> tracks;
            for (int i = 0; i < trackCount; ++i)
                tracks.push_back(seedTrack(random, version >= 34 && i % 2 == 1));
            auto root = fixtures::documentRoot(tracks);
            if (version < 39)
            {
                root->setAttribute("schemaVersion", version);
                root->removeAttribute("playMode");
                root->removeAttribute("play");
            }
            if (version < 29)
                root->deleteAllChildElementsWithTagName("OUTPUTS");
            for (auto* track : root->getChildWithTagNameIterator("TRACK"))
            {
                const bool sample = track->getStringAttribute("trackKind") == "SAMPLE";
                fixtures::stripForVersion(*track, version, sample);
                stripStepsForVersion(*track, version, sample);
            }

            juce::MemoryBlock chunk;
            StateContainer::write(*root, chunk);
            // A seed the reader refuses would only exercise its first checks.
            const auto document = StateDocument::parse(chunk.getData(), chunk.getSize());
            if (!document || !document->readTracks(1))
            {
                std::fprintf(stderr, "seed of version %d is not readable\n", version);
                return 1;
            }
            const auto name = "v" + juce::String(version) + "-t" + juce::String(trackCount);
            const auto textSize = chunk.getSize() - StateContainer::headerSize - 1;
            if (!writeSeed(directory, name + "-chunk", 0, chunk.getData(), chunk.getSize()) ||
                !writeSeed(directory, name + "-text", 1,
                           static_cast<const char*>(chunk.getData()) + StateContainer::headerSize, textSize))
                return 1;
            written += 2;
        }
    }
    for (const int size : {0, 1, 5, 64})
    {
        juce::MemoryBlock state;
        for (int i = 0; i < size; ++i)
            state.append(&i, 1);
        const auto text = state.toBase64Encoding();
        if (!writeSeed(directory, "child-state-" + juce::String(size), 2, text.toRawUTF8(),
                       text.getNumBytesAsUTF8()))
            return 1;
        ++written;
    }
    std::printf("%d seeds in %s\n", written, directory.getFullPathName().toRawUTF8());
    return 0;
}
