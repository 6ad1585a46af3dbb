#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace velkora
{

// Checks the text of a saved state before the framework's XML parser sees it. That parser recurses once
// per nesting level without a limit and expands entities declared in a document type, so outside text
// has to be known to be shallow and plain first. The scanner accepts a strict subset of XML (the subset
// the framework's writer produces: an optional declaration, comments, elements with quoted attributes,
// text with the predefined and numeric entities, CDATA) and refuses everything else. It allocates nothing
// and never recurses.
class StateXmlScanner
{
public:
    // The most attributes the scanner can hold an element to.
    static constexpr int attributeLimit = 64;

    // True when the text is well-formed within that subset, is valid UTF-8 without zero bytes, no
    // element lies deeper than maxDepth (the root is depth 1), no element carries an attribute twice or
    // more than maxAttributes of them (at most attributeLimit), and the root has at most maxRootChildren
    // child elements. The framework's parser keeps repeated attributes and its lists are walked per
    // index, so long lists would cost time quadratic in the text; a child the root cannot have would only
    // be built to be refused.
    static bool isAcceptable(std::string_view text, int maxDepth, int maxAttributes = attributeLimit,
                             int maxRootChildren = std::numeric_limits<int>::max()) noexcept;

    // Where the root's start tag ends (one past its '>') when the text up to there lies within the same
    // subset: the framework's parser, given that much of the text, reads the same root and attributes as
    // from the whole text and nothing past it. Nothing when the text leaves the subset first or ends before.
    static std::optional<std::size_t> rootStartTagEnd(std::string_view text) noexcept;
};

} // namespace velkora
