// libFuzzer target over the saved-state reader: the container, its text check, the root and its
// children, and every track element; and every document the processor accepts must be saved into one it
// accepts again, whose next save gives the same bytes. The first input byte chooses how the rest is fed: 0 as a whole
// chunk (container included); 2 as the text of a saved child's state alone, whose decoder is reached
// only deep inside a document otherwise; anything else as the XML text, which the harness wraps in a
// valid container so that mutations of the text are not all stopped by the container's length field.

#include "processor/frame/PluginProcessor.h"
#include "processor/state/StateContainer.h"
#include "processor/state/StateDocument.h"
#include "processor/state/elements/TrackStateCodecs.h"
#include "processor/state/elements/TrackStateElement.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// One processor for the whole run: reading a document into it is what a host's reload does. Never torn
// down: the framework's shutdown at exit would run after the run's own exit handling.
velkora::PluginProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new velkora::PluginProcessor();
    juce::ignoreUnused(juceInitialiser);
    return *instance;
}

juce::MemoryBlock save(velkora::PluginProcessor& target)
{
    juce::MemoryBlock chunk;
    target.getStateInformation(chunk);
    return chunk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    if (data[0] == 2)
    {
        // Such a text reaches the decoder only from a parsed document, whose bytes the text check has
        // already found to be valid UTF-8 (the framework's strings assume it).
        const auto* bytes = reinterpret_cast<const char*>(data + 1);
        const auto length = static_cast<int>(size - 1);
        if (std::memchr(bytes, 0, static_cast<std::size_t>(length)) != nullptr ||
            !juce::CharPointer_UTF8::isValidString(bytes, length))
            return 0;
        const auto text = juce::String::fromUTF8(bytes, length);
        if (const auto block = velkora::decodeChildStateText(text))
            if (block->toBase64Encoding() != text)
                __builtin_trap();
        return 0;
    }

    std::vector<std::uint8_t> chunk;
    if (data[0] == 0)
    {
        chunk.assign(data + 1, data + size);
    }
    else
    {
        const auto textLength = static_cast<std::uint32_t>(size - 1);
        chunk.resize(velkora::StateContainer::headerSize + textLength + 1);
        const std::uint32_t magic = velkora::StateContainer::magic;
        std::memcpy(chunk.data(), &magic, 4);
        std::memcpy(chunk.data() + 4, &textLength, 4);
        std::memcpy(chunk.data() + velkora::StateContainer::headerSize, data + 1, textLength);
    }

    // A document the processor takes is saved into one it takes again, and that one saves unchanged.
    auto& target = processor();
    if (target.readState(chunk.data(), chunk.size()))
    {
        const auto first = save(target);
        if (!target.readState(first.getData(), first.getSize()) || save(target) != first)
            __builtin_trap();
    }

    const auto document = velkora::StateDocument::parse(chunk.data(), chunk.size());
    if (!document)
        return 0;

    // The output list is read elsewhere; a bus count from its children lets tracks route to it.
    int busCount = 1;
    if (const auto* outputs = document->children().outputs)
        busCount += std::min(outputs->getNumChildElements(), 64);
    const auto tracks = document->readTracks(busCount);
    if (!tracks)
        return 0;

    // Whatever was read, the writer must save it in a form the reader takes back: a track that could
    // not be read again would make the whole project unreadable.
    for (const auto& track : *tracks)
    {
        auto element = track.routing.createTrackElement();
        velkora::writeTrackState(track.state, *element);
        if (!velkora::readTrackState(*element, velkora::StateRoot::writtenSchemaVersion))
            __builtin_trap();
    }
    return 0;
}
