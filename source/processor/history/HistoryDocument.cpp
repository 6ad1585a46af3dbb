#include "processor/history/HistoryDocument.h"

#include "processor/state/ParseStrictInt.h"
#include "processor/state/StateRoot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <string_view>

namespace velkora
{
namespace
{
constexpr const char* revisionAttribute = "hostUndoRevision";
}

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

juce::String HistoryDocument::revisionBlindText(juce::XmlElement& root)
{
    root.setAttribute(revisionAttribute, 0);
    return root.toString();
}

} // namespace velkora
