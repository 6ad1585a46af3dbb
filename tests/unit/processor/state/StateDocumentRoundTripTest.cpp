#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateContainer.h"
#include "support/PeerStateDocuments.h"
#include "support/SavedStateFixtures.h"

#include <gtest/gtest.h>

namespace velkora
{
namespace
{

struct StateDocumentRoundTrip : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI juceInit;

    static juce::MemoryBlock save(PluginProcessor& processor)
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation(chunk);
        return chunk;
    }

    static std::vector<fixtures::PeerDocument> everyDocument()
    {
        auto documents = fixtures::peerDocuments();
        for (auto& written : fixtures::writtenDocuments())
            documents.push_back({"written " + written.name, std::move(written.chunk)});
        return documents;
    }
};

// Whatever the reader takes is saved into a document it takes again, and saving that one gives the same
// bytes, in the instance that read it and in a fresh one: a project never comes back as the default one
// after a reload.
TEST_F(StateDocumentRoundTrip, EveryAcceptedDocumentIsSavedIntoOneThatReadsBackToTheSameBytes)
{
    for (const auto& document : everyDocument())
    {
        SCOPED_TRACE(document.name);
        PluginProcessor processor;
        ASSERT_TRUE(processor.readState(document.chunk.getData(), document.chunk.getSize()));
        const auto first = save(processor);

        ASSERT_TRUE(processor.readState(first.getData(), first.getSize()));
        EXPECT_EQ(save(processor), first);

        PluginProcessor fresh;
        ASSERT_TRUE(fresh.readState(first.getData(), first.getSize()));
        EXPECT_EQ(save(fresh), first);
    }
}

TEST_F(StateDocumentRoundTrip, TheBusesAndTheHeldChildOfAPeerDocumentAreSavedAsTheyCame)
{
    const auto documents = fixtures::peerDocuments();
    const auto& document = documents.back();
    PluginProcessor processor;
    ASSERT_TRUE(processor.readState(document.chunk.getData(), document.chunk.getSize()));
    const auto saved = save(processor);

    const auto peer = StateContainer::read(document.chunk.getData(), document.chunk.getSize());
    const auto ours = StateContainer::read(saved.getData(), saved.getSize());
    ASSERT_TRUE(peer.has_value() && ours.has_value());

    // Two further buses, so the track on bus 2 stays readable.
    const auto* outputs = ours->root->getChildByName("OUTPUTS");
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->getNumChildElements(), 2);

    // The child was never loaded: it is saved with its description, state, lineage and revision.
    const auto* peerTrack = peer->root->getChildByAttribute("index", "1");
    const auto* ourTrack = ours->root->getChildByAttribute("index", "1");
    ASSERT_TRUE(peerTrack != nullptr && ourTrack != nullptr);
    EXPECT_EQ(ourTrack->getStringAttribute("childStateLineage"), "{6c1f00d2-8a3e-4b5c-9d10-0123456789ab}");
    EXPECT_EQ(ourTrack->getStringAttribute("childStateRevision"), "7");
    const auto* childState = ourTrack->getChildByName("CHILD_STATE");
    ASSERT_NE(childState, nullptr);
    EXPECT_EQ(childState->getAllSubText(), peerTrack->getChildByName("CHILD_STATE")->getAllSubText());
    juce::PluginDescription peerChild, ourChild;
    ASSERT_TRUE(peerChild.loadFromXml(*peerTrack->getChildByName("PLUGIN")));
    ASSERT_TRUE(ourChild.loadFromXml(*ourTrack->getChildByName("PLUGIN")));
    EXPECT_TRUE(ourChild.isDuplicateOf(peerChild));
    EXPECT_EQ(ourChild.createXml()->toString(), peerChild.createXml()->toString());
    // And the same goes for an undo image taken now.
    juce::MemoryBlock history;
    processor.writeState(history, nullptr, false);
    const auto image = StateContainer::read(history.getData(), history.getSize());
    ASSERT_TRUE(image.has_value());
    EXPECT_NE(image->root->getChildByAttribute("index", "1")->getChildByName("CHILD_STATE"), nullptr);
}

} // namespace
} // namespace velkora
