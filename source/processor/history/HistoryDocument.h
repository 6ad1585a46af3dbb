#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace velkora
{

// The document inside a history state block, as the history compares it: decoded from the binary
// container, and written back as text with its revision blanked, so that two snapshots of one project
// under different revisions read alike.
struct HistoryDocument
{
    // The document's root, or nothing when the block does not decode or its root is not ours.
    static std::unique_ptr<juce::XmlElement> decode(const void* data, std::size_t length);

    // The root's "hostUndoRevision" as a strict integer, nothing when it is absent or not one.
    static std::optional<int> revisionOf(const juce::XmlElement& root);

    // How much of a document's text mayCarryRevision looks through for the root's opening tag before it
    // reads the whole text instead: far more than our root's attributes take.
    static constexpr int firstReadBytes = 4 * 1024;

    // Whether the block may hold our document under this revision, as decode and revisionOf would read it:
    // false only when that is certain from the root's opening tag alone (another revision, none, not our
    // root, or a block that does not decode), so a search need not decode the rest of the block.
    static bool mayCarryRevision(const void* data, std::size_t length, int revision);

    // Sets "hostUndoRevision" to 0 (adding it where absent) and gives the document as text in the
    // framework's default text format.
    static juce::String revisionBlindText(juce::XmlElement& root);
};

} // namespace velkora
