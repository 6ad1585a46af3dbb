#include "processor/history/HistoryDocument.h"

#include "processor/state/ParseStrictInt.h"
#include "processor/state/StateRoot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace velkora
{
namespace
{
constexpr const char* revisionAttribute = "hostUndoRevision";

// The framework's binary container: this number, the text's length, then the text.
constexpr juce::uint32 xmlContainerMagic = 0x21324356;
constexpr std::size_t containerHeaderBytes = 8;

// The document's root as the framework's reader finds it, with its attributes and without its children.
std::unique_ptr<juce::XmlElement> outerElementOf(const juce::String& text)
{
    juce::XmlDocument document(text);
    return document.getDocumentElement(true);
}
} // namespace

std::unique_ptr<juce::XmlElement> HistoryDocument::decode(const void* data, std::size_t length)
{
    // The framework's reader takes an int length; a larger block is none of ours.
    if (data == nullptr || length < 1 || length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    auto root = juce::AudioProcessor::getXmlFromBinary(data, static_cast<int>(length));
    if (root == nullptr || !root->hasTagName(StateRoot::tagName))
        return nullptr;
    return root;
}

std::optional<int> HistoryDocument::revisionOf(const juce::XmlElement& root)
{
    if (!root.hasAttribute(revisionAttribute))
        return std::nullopt;
    const auto text = root.getStringAttribute(revisionAttribute).toStdString();
    return parseStrictInt(std::string_view(text), std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
}

bool HistoryDocument::mayCarryRevision(const void* data, std::size_t length, int revision)
{
    // The container's checks, as the framework's reader makes them: a block it refuses decodes to nothing.
    if (data == nullptr || length <= containerHeaderBytes ||
        length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != xmlContainerMagic)
        return false;
    const auto declaredLength = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (declaredLength <= 0)
        return false;
    const auto* text = bytes + containerHeaderBytes;
    const auto textLength = std::min(static_cast<int>(length - containerHeaderBytes), declaredLength);

    // Our documents are long and their root short, so the start of the text is read first. It is cut at the
    // start of a character, so that it decodes to exactly the characters the whole text starts with, and is
    // copied, so that nothing past the cut is read. Only the attribute found there is certain: a root without
    // it, or none, is read again from the whole text.
    std::unique_ptr<juce::XmlElement> root;
    if (textLength > firstReadBytes)
    {
        auto end = firstReadBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            --end;
        const std::string start(text, static_cast<std::size_t>(end));
        root = outerElementOf(juce::String::fromUTF8(start.c_str(), end));
        if (root != nullptr && !root->hasAttribute(revisionAttribute))
            root.reset();
    }
    if (root == nullptr)
        root = outerElementOf(juce::String::fromUTF8(text, textLength));
    return root != nullptr && root->hasTagName(StateRoot::tagName) && revisionOf(*root) == revision;
}

juce::String HistoryDocument::revisionBlindText(juce::XmlElement& root)
{
    root.setAttribute(revisionAttribute, 0);
    return root.toString();
}

} // namespace velkora
