/*
 * Turns the bytes of a saved state into an XML element tree and back. Reading runs from cheap
 * checks to costly ones (size, magic, text length, closing zero byte, a scan of the raw text, then
 * the parse), and each step relies on those before it.
 */
#include "processor/state/StateContainer.h"

#include "processor/state/StateXmlScanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

namespace velkora
{

std::optional<StateContainer::Parsed> StateContainer::read(const void* data, std::size_t size)
{
    if (data == nullptr || size < headerSize + 1)
        return std::nullopt;

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return std::nullopt;

    const std::uint32_t textLength = juce::ByteOrder::littleEndianInt(bytes + 4);
    // A length with the top bit set would turn negative in the cast to int that the parse needs.
    if (textLength == 0 || (textLength & 0x80000000u) != 0)
        return std::nullopt;
    // A text of 100 bytes puts the zero byte at offset 108, so 109 bytes are needed and sample
    // bytes start at 109.
    const std::size_t end = headerSize + static_cast<std::size_t>(textLength);
    if (end + 1 > size || bytes[end] != '\0')
        return std::nullopt;

    const std::string_view text(bytes + headerSize, textLength);
    if (!StateXmlScanner::isAcceptable(text, maxNestingDepth, maxAttributesPerElement, maxRootChildren))
        return std::nullopt;

    // The same parse as the framework's getXmlFromBinary, whose length arithmetic is int-sized.
    auto root = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(textLength)));
    if (root == nullptr)
        return std::nullopt;
    return Parsed{std::move(root), end + 1};
}

void StateContainer::write(const juce::XmlElement& root, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary(root, destination);
}

} // namespace velkora
