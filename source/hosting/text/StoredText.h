#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>

#include <string_view>

namespace velkora
{

// The one rule for text that comes from outside (file names and paths, a child's description, its
// parameter ids and names) and is saved in the project. The saved state's reader takes a document only
// when its bytes are well-formed UTF-8; the writer writes every character beyond ASCII as a numeric
// reference, which the reader takes only for a Unicode scalar value. Both hold exactly when the text's
// own bytes are well-formed UTF-8: juce::String keeps the bytes it was made from but decodes malformed
// ones to other characters (a stray continuation byte to an ASCII one, an encoded surrogate to the
// surrogate), so such text would be saved as something else, or as what the reader refuses.

// True when the bytes are well-formed UTF-8 (shortest forms of Unicode scalar values only: no
// surrogates, nothing above U+10FFFF) and hold no zero byte.
bool isWellFormedUtf8(std::string_view bytes) noexcept;

// True when the text's bytes are well-formed UTF-8: it is saved as it is, and read back the same,
// byte for byte.
bool isStorableText(const juce::String& text) noexcept;

// True when every text a child's saved description holds (its name, descriptive name, format, category,
// manufacturer, version and file or identifier) is storable: the description reads back whole and still
// names the same child.
bool isStorableDescription(const juce::PluginDescription& description) noexcept;

} // namespace velkora
