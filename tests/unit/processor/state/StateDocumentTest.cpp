/*
 * Checks how a saved document is validated in two stages, and how its root is written. Each test
 * takes a valid root from the fixtures, changes it, writes it into a container and parses the
 * bytes. Parsing judges the root's attributes and the kinds and number of its children; readTracks
 * then judges the content of the tracks against the root and the number of buses. The tables
 * mostly sit on the border of a rule, pairing a value that passes with its neighbour that does
 * not.
 */
#include "support/SavedStateFixtures.h"

#include "processor/state/StateDocument.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkora
{
namespace
{

// Goes through the real writer, so the container around a changed root is well formed and a
// refusal is due to the document itself.
juce::MemoryBlock containerOf(const juce::XmlElement& root)
{
    juce::MemoryBlock block;
    StateContainer::write(root, block);
    return block;
}

std::optional<StateDocument> parse(const juce::XmlElement& root)
{
    const auto block = containerOf(root);
    return StateDocument::parse(block.getData(), block.getSize());
}

// One change to a valid document and the verdict expected for it. The optional check runs only
// when the document was accepted, so it can read the result without testing it first.
struct RootCase
{
    const char* name;
    int tracks;
    std::function<void(juce::XmlElement&)> change;
    bool accepted;
    std::function<void(const StateDocument&)> check = {};
};

// Rewrites the root as an older version would have it: below 39 without playMode and play, below
// 29 also without OUTPUTS. Version 38 thus keeps OUTPUTS while 28 loses all three. TRACK elements
// are left untouched, which parsing accepts but reading the tracks may not.
void setVersion(juce::XmlElement& root, int version)
{
    root.setAttribute("schemaVersion", version);
    if (version < 39)
    {
        root.removeAttribute("playMode");
        root.removeAttribute("play");
    }
    if (version < 29)
        root.deleteAllChildElementsWithTagName("OUTPUTS");
}

// The lambda outlives this call, so it captures by copy. For name that copies just the pointer,
// which has to point to something lasting, such as a string literal.
auto rootAttribute(const char* name, const juce::String& value)
{
    return [=](juce::XmlElement& root) { root.setAttribute(name, value); };
}

TEST(StateDocument, ChecksTheRootAndTheCensusOfItsChildren)
{
    // Version numbers are digits only: 039 reads as 39, while a sign, a space or a decimal point
    // is refused. Version 39 requires playMode but may omit play, which then counts as on with
    // playPresent false; version 38 may carry neither. Up to 28 a document holds 16 tracks, from
    // 29 on 1024, so 17 tracks flip between those two versions. Tag names are compared without
    // regard to case.
    const std::vector<RootCase> cases = {
        {"as written", 1, [](juce::XmlElement&) {}, true,
         [](const StateDocument& d)
         {
             EXPECT_EQ(d.root().schemaVersion, 39);
             EXPECT_TRUE(d.root().play);
             EXPECT_TRUE(d.root().playPresent);
             EXPECT_EQ(d.children().tracks.size(), 1u);
         }},
        {"version 19", 1, rootAttribute("schemaVersion", "19"), false},
        {"version 40", 1, rootAttribute("schemaVersion", "40"), false},
        {"version +39", 1, rootAttribute("schemaVersion", "+39"), false},
        {"version with a space", 1, rootAttribute("schemaVersion", " 39"), false},
        {"version 39.0", 1, rootAttribute("schemaVersion", "39.0"), false},
        {"version 039", 1, rootAttribute("schemaVersion", "039"), true,
         [](const StateDocument& d) { EXPECT_EQ(d.root().schemaVersion, 39); }},
        {"play mode in 38", 1, [](juce::XmlElement& r) { setVersion(r, 38), r.setAttribute("playMode", 0); },
         false},
        {"play in 38", 1, [](juce::XmlElement& r) { setVersion(r, 38), r.setAttribute("play", 1); }, false},
        {"38 without either", 1, [](juce::XmlElement& r) { setVersion(r, 38); }, true},
        {"39 without play mode", 1, [](juce::XmlElement& r) { r.removeAttribute("playMode"); }, false},
        {"39 without play", 1, [](juce::XmlElement& r) { r.removeAttribute("play"); }, true,
         [](const StateDocument& d)
         {
             EXPECT_TRUE(d.root().play);
             EXPECT_FALSE(d.root().playPresent);
         }},
        {"play 0", 1, rootAttribute("play", "0"), true,
         [](const StateDocument& d) { EXPECT_FALSE(d.root().play); }},
        {"track count above the children", 1, rootAttribute("trackCount", "4"), false},
        {"track count below the tracks", 2, rootAttribute("trackCount", "1"), false},
        {"unknown root attribute", 1, rootAttribute("tempo", "120"), false},
        {"click guard out of range", 1, rootAttribute("clickGuardMicroseconds", "100001"), false},
        {"no click guard", 1, [](juce::XmlElement& r) { r.removeAttribute("clickGuardMicroseconds"); }, true},
        {"no host undo revision", 1, [](juce::XmlElement& r) { r.removeAttribute("hostUndoRevision"); },
         true},
        {"gain above 0", 1, rootAttribute("outputGainMilliDecibels", "1"), false},
        {"scale 193", 1, rootAttribute("selectedScale", "193"), false},
        {"17 tracks in 28", 17, [](juce::XmlElement& r) { setVersion(r, 28); }, false},
        {"17 tracks in 29", 17, [](juce::XmlElement& r) { setVersion(r, 29); }, true},
        {"1024 tracks", 1024, [](juce::XmlElement&) {}, true},
        {"1025 tracks", 1025, [](juce::XmlElement&) {}, false},
        {"second matrix", 1,
         [](juce::XmlElement& r)
         { r.addChildElement(new juce::XmlElement(*r.getChildByName("MODULATION_MATRIX"))); },
         false},
        {"matrix with a ninth attribute", 1,
         [](juce::XmlElement& r)
         { r.getChildByName("MODULATION_MATRIX")->setAttribute("source09BasisPoints", 0); },
         false},
        {"no matrix", 1,
         [](juce::XmlElement& r) { r.deleteAllChildElementsWithTagName("MODULATION_MATRIX"); }, false},
        {"outputs in 28", 1,
         [](juce::XmlElement& r) { setVersion(r, 28), r.createNewChildElement("OUTPUTS"); }, false},
        {"no outputs in 29", 1, [](juce::XmlElement& r) { r.deleteAllChildElementsWithTagName("OUTPUTS"); },
         false},
        {"sample assets in 25", 1,
         [](juce::XmlElement& r) { setVersion(r, 25), r.createNewChildElement("SAMPLE_ASSETS"); }, false},
        {"unknown child", 1, [](juce::XmlElement& r) { r.createNewChildElement("EXTRA"); }, false},
        {"track without an index", 1,
         [](juce::XmlElement& r) { r.getChildByName("TRACK")->removeAttribute("index"); }, false},
        {"root in lower case", 1, [](juce::XmlElement& r) { r.setTagName("velkora_derevovad_state"); }, true},
        {"another root", 1, [](juce::XmlElement& r) { r.setTagName("STATE"); }, false},
    };
    for (const auto& c : cases)
    {
        // A new document for every case, because the change edits it in place and must not leak
        // into the next one.
        const auto root =
            fixtures::documentRoot(std::vector<SavedTrackState>(static_cast<std::size_t>(c.tracks)));
        c.change(*root);
        const auto document = parse(*root);
        EXPECT_EQ(document.has_value(), c.accepted) << c.name;
        // Also guards the dereference: a case wrongly refused has already been reported and has no
        // document to inspect.
        if (document && c.check)
            c.check(*document);
    }
}

TEST(StateDocument, ReadsTracksIntoTheirPlacesWithRoutingAgainstTheRoot)
{
    // Sets an attribute on the track whose index matches, wherever it stands in the document. An
    // index that no track carries changes nothing and gives no error, so a case has to name an
    // existing track.
    auto routed = [](juce::XmlElement& root, int index, const char* name, const juce::String& value)
    {
        for (auto* track : root.getChildWithTagNameIterator("TRACK"))
            if (track->getIntAttribute("index") == index)
                track->setAttribute(name, value);
    };
    // The number of buses is a parameter of readTracks and not part of the document, so the same
    // change can be refused with one bus and accepted with two.
    struct Case
    {
        const char* name;
        int tracks;
        std::function<void(juce::XmlElement&)> change;
        int busCount;
        bool accepted;
    };
    // The root's masks have a bit for each of the first 16 tracks, and there bit and flag must
    // agree: track 15 needs 1 << 15 = 32768 together with its own attribute. Track 17 has no bit,
    // so its flag stands alone. A bit for a track that does not exist is refused, as with 4 (bit
    // 2) in a project of tracks 0 and 1. Outputs count from zero, so output 1 needs two buses.
    const std::vector<Case> cases = {
        {"as written", 3, [](juce::XmlElement&) {}, 1, true},
        {"muted mask beyond the tracks", 2, [](juce::XmlElement& r) { r.setAttribute("mutedTracks", 4); }, 1,
         false},
        {"track 15 muted of 20", 20,
         [&](juce::XmlElement& r)
         {
             r.setAttribute("mutedTracks", 32768);
             routed(r, 15, "muted", "1");
         },
         1, true},
        {"mask without the track's own flag", 20,
         [](juce::XmlElement& r) { r.setAttribute("mutedTracks", 32768); }, 1, false},
        {"track's flag without the mask", 2, [&](juce::XmlElement& r) { routed(r, 1, "soloed", "1"); }, 1,
         false},
        {"track 17 soloed beyond the mask", 18, [&](juce::XmlElement& r) { routed(r, 17, "soloed", "1"); }, 1,
         true},
        {"duplicated index", 2, [&](juce::XmlElement& r) { routed(r, 1, "index", "0"); }, 1, false},
        {"index beyond the tracks", 2, [&](juce::XmlElement& r) { routed(r, 1, "index", "2"); }, 1, false},
        {"output beyond the buses", 1, [&](juce::XmlElement& r) { routed(r, 0, "audioOutput", "1"); }, 1,
         false},
        {"output within the buses", 1, [&](juce::XmlElement& r) { routed(r, 0, "audioOutput", "1"); }, 2,
         true},
        {"MIDI channel 17", 1, [&](juce::XmlElement& r) { routed(r, 0, "midiInputChannel", "17"); }, 1,
         false},
        {"volume beyond 24 dB", 1, [&](juce::XmlElement& r) { routed(r, 0, "volumeMilliDecibels", "24001"); },
         1, false},
        {"pan -100", 1, [&](juce::XmlElement& r) { routed(r, 0, "pan", "-100"); }, 1, true},
        {"a broken track", 2, [&](juce::XmlElement& r) { routed(r, 1, "trackNote", "128"); }, 1, false},
    };
    for (const auto& c : cases)
    {
        const auto root =
            fixtures::documentRoot(std::vector<SavedTrackState>(static_cast<std::size_t>(c.tracks)));
        c.change(*root);
        const auto document = parse(*root);
        // Parsing succeeds for every case, including the broken track: faults inside tracks and
        // their routing come to light in readTracks.
        ASSERT_TRUE(document.has_value()) << c.name;
        EXPECT_EQ(document->readTracks(c.busCount).has_value(), c.accepted) << c.name;
    }
}

TEST(StateDocument, TracksTakeThePlaceTheirIndexNames)
{
    std::vector<SavedTrackState> tracks(3);
    // Distinct seeds 100, 101 and 102 mark the tracks, so state that lands in the wrong place
    // shows even if its index looks right.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i].randomSeed = 100 + i;
    const auto root = fixtures::documentRoot(tracks);
    // Reverse the TRACK elements in the document.
    auto* first = root->getChildByName("TRACK");
    // Passing false detaches the element without deleting it, and adding it again hands ownership
    // back to the root. The order 0, 1, 2 becomes 1, 2, 0.
    root->removeChildElement(first, false);
    root->addChildElement(first);
    auto* second = root->getChildByName("TRACK");
    root->removeChildElement(second, false);
    // Position 3 counts all children of the root. With two other children ahead of the tracks it
    // lies just behind track 2, which turns 2, 0 into 2, 1, 0.
    root->insertChildElement(second, 3);

    const auto document = parse(*root);
    ASSERT_TRUE(document.has_value());
    const auto read = document->readTracks(1);
    ASSERT_TRUE(read.has_value());
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        // The list is ordered by index and not by position in the document: entry 0 comes from the
        // element that now stands last.
        EXPECT_EQ((*read)[i].routing.index, static_cast<int>(i));
        EXPECT_EQ((*read)[i].state.randomSeed, 100 + i);
    }
}

// A version 28 document has its solo state in the root alone. The mask 2 is bit 1, so track 1 is
// soloed and track 0 is not. The track at index 1 also comes out with MIDI channel 2.
TEST(StateDocument, OlderDocumentsTakeRoutingFromTheRoot)
{
    auto root = fixtures::documentRoot(std::vector<SavedTrackState>(2));
    setVersion(*root, 28);
    root->setAttribute("soloedTracks", 2);
    // setVersion changed only the root, so the tracks are brought to the same version separately.
    for (auto* track : root->getChildWithTagNameIterator("TRACK"))
        fixtures::stripForVersion(*track, 28, false);
    const auto document = parse(*root);
    ASSERT_TRUE(document.has_value());
    const auto read = document->readTracks(1);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE((*read)[0].routing.soloed);
    EXPECT_TRUE((*read)[1].routing.soloed);
    EXPECT_EQ((*read)[1].routing.midiInputChannel, 2);
}

TEST(StateDocument, WritesTheRootInSavedOrder)
{
    StateRoot values;
    values.trackCount = 1;
    // Copies the element, because the owner returned by createElement is a temporary that is gone
    // at the end of this statement.
    juce::XmlElement hostForm(*values.createElement(true));
    juce::StringArray names;
    for (int i = 0; i < hostForm.getNumAttributes(); ++i)
        names.add(hostForm.getAttributeName(i) + "=" + hostForm.getAttributeValue(i));
    // Compares by position, so the order of the attributes is fixed along with their defaults.
    // Only trackCount was set above.
    EXPECT_EQ(names, juce::StringArray({"schemaVersion=39", "trackCount=1", "clickGuardMicroseconds=10000",
                                        "outputGainMilliDecibels=0", "mutedTracks=0", "soloedTracks=0",
                                        "hostUndoRevision=0", "selectedScale=0", "playMode=0", "play=1"}));
    // Without the host form the play state is left out entirely, not written as 0.
    EXPECT_FALSE(values.createElement(false)->hasAttribute("play"));

    // Halves go away from zero on both sides. Adding 0.5 and rounding down would give -2 for -2.5,
    // and rounding halves to even would give 2 for 2.5.
    EXPECT_EQ(roundToSavedInteger(-2.5), -3);
    EXPECT_EQ(roundToSavedInteger(2.5), 3);
    EXPECT_EQ(roundToSavedInteger(-0.4), 0);
}

} // namespace
} // namespace velkora
