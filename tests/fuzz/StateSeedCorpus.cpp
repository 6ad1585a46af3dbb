// Writes the fuzz target's seed corpus: documents the state writer produced, each as a whole chunk
// (first byte 0) and as bare XML text (first byte 1), for the current and several older versions, and
// documents written by hand as another program would write them.

#include "support/PeerStateDocuments.h"
#include "support/SavedStateFixtures.h"

#include "processor/state/StateContainer.h"

#include <cstdio>

namespace
{

using namespace velkora;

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

    int written = 0;
    for (const auto& document : fixtures::writtenDocuments())
    {
        const auto textSize = document.chunk.getSize() - StateContainer::headerSize - 1;
        if (!writeSeed(directory, document.name + "-chunk", 0, document.chunk.getData(),
                       document.chunk.getSize()) ||
            !writeSeed(directory, document.name + "-text", 1,
                       static_cast<const char*>(document.chunk.getData()) + StateContainer::headerSize,
                       textSize))
            return 1;
        written += 2;
    }
    for (const auto& document : fixtures::peerDocuments())
    {
        if (!writeSeed(directory, document.name.replaceCharacter(' ', '-') + "-peer", 0,
                       document.chunk.getData(), document.chunk.getSize()))
            return 1;
        ++written;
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
