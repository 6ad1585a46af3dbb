#include "processor/history/HistoryDocument.h"

#include "processor/state/ParseStrictInt.h"
#include "processor/state/StateRoot.h"
#include "processor/state/StateXmlScanner.h"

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

    // Our documents are long and their root short, so the root's opening tag is looked for in the start of
    // the text. When it is certainly whole there, the reader is given that tag alone (copied, so that it
    // reads nothing past it), and finds in it what it would find in the whole text; otherwise (a root
    // longer than that, or text outside the plain form the state scanner knows) the whole text is read.
    std::unique_ptr<juce::XmlElement> root;
    const auto firstRead = std::string_view(text, static_cast<std::size_t>(std::min(textLength, firstReadBytes)));
    if (const auto tagEnd = StateXmlScanner::rootStartTagEnd(firstRead))
    {
        const std::string tag(text, *tagEnd);
        root = outerElementOf(juce::String::fromUTF8(tag.c_str(), static_cast<int>(tag.size())));
    }
    else
    {
        root = outerElementOf(juce::String::fromUTF8(text, textLength));
    }
    return root != nullptr && root->hasTagName(StateRoot::tagName) && revisionOf(*root) == revision;
}

juce::String HistoryDocument::revisionBlindText(juce::XmlElement& root)
{
    root.setAttribute(revisionAttribute, 0);
    return root.toString();
}

} // namespace velkora
