#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velkora
{

// Where an XML text's root element's opening tag ends (one past its '>'), as the framework's XML reader
// walks the text, when that is certain from the bytes given: then the reader, given the text up to there,
// reads the same root and attributes as from the whole text, and never looks past it.
//
// The walk keeps to the plain form documents are written in: a declaration, processing instructions and
// comments before the root; ASCII names and white space; quoted values of well-formed UTF-8 whose
// character and entity references are complete. Anything else (a DTD, a construct the bytes end inside, a
// byte the reader could decode or skip otherwise, a reference it could read past) gives nothing, and the
// caller reads the whole text instead.
std::optional<std::size_t> rootOpeningTagEnd(std::string_view text);

} // namespace velkora
