#pragma once

#include <cstddef>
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
    // True when the text is well-formed within that subset, is valid UTF-8 without zero bytes, and no
    // element lies deeper than maxDepth (the root is depth 1).
    static bool isAcceptable(std::string_view text, int maxDepth) noexcept;
};

} // namespace velkora
