/*
 * Walks the text once from front to back with a Cursor that the reading helpers share and move.
 * Those helpers expect the cursor at a fixed character, such as '<' or '&', and leave it one past
 * what they consumed. After a failure the position has no meaning, and the callers give up at
 * once. Both public functions begin with reachRoot and readStartTag; isAcceptable then goes on
 * through the content and keeps the nesting as a plain count.
 */
#include "processor/state/StateXmlScanner.h"

#include "hosting/text/StoredText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velkora
{
namespace
{

// A position in text that it does not own, so the text must outlive it. Past the end peek gives
// '\0', which lets callers test a character without asking for the end first; loops that step over
// arbitrary characters still need atEnd to stop.
class Cursor
{
public:
    explicit Cursor(std::string_view textToScan) noexcept : text(textToScan) {}

    bool atEnd() const noexcept { return pos >= text.size(); }
    char peek(std::size_t ahead = 0) const noexcept
    {
        return pos + ahead < text.size() ? text[pos + ahead] : '\0';
    }
    bool startsWith(std::string_view prefix) const noexcept
    {
        return text.substr(pos, prefix.size()) == prefix;
    }
    // Unchecked: callers step only over characters they have already seen, which keeps pos within
    // the size. Beyond it, substr in startsWith and since would throw, and a throw out of a
    // noexcept function ends the program.
    void advance(std::size_t count = 1) noexcept { pos += count; }
    std::size_t position() const noexcept { return pos; }
    std::string_view since(std::size_t start) const noexcept { return text.substr(start, pos - start); }

    // Moves past the next occurrence of the terminator; false when there is none.
    bool skipPast(std::string_view terminator) noexcept
    {
        const auto found = text.find(terminator, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    void skipWhitespace() noexcept
    {
        while (!atEnd() && isWhitespace(peek()))
            advance();
    }

    static bool isWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

private:
    std::string_view text;
    std::size_t pos = 0;
};

// ASCII only: a byte of a multi-byte UTF-8 sequence is refused in a name, though it may stand in
// text and attribute values.
bool isNameStart(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar(char c) noexcept
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool readName(Cursor& in) noexcept
{
    if (!isNameStart(in.peek()))
        return false;
    while (isNameChar(in.peek()))
        in.advance();
    return true;
}

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// At '&': the five predefined entities or a numeric reference to a Unicode scalar value other than 0.
bool readEntity(Cursor& in) noexcept
{
    in.advance();
    // The names include their ';', so "&amp" without one matches nothing here and is refused at
    // the '#' test, as is a custom entity.
    for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
    {
        if (in.startsWith(name))
        {
            in.advance(name.size());
            return true;
        }
    }
    if (in.peek() != '#')
        return false;
    in.advance();
    // Only a small 'x' marks hexadecimal. In "&#X41;" the 'X' is no decimal digit, so no digits
    // are counted and the reference is refused.
    const bool hex = in.peek() == 'x';
    if (hex)
        in.advance();
    std::uint32_t code = 0;
    int digits = 0;
    for (;; in.advance())
    {
        const char c = in.peek();
        const int digit = hex ? hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            break;
        // Seven digits are enough for the highest code point, 1114111 or 10FFFF, and even FFFFFFF
        // fits in 32 bits, so code cannot overflow. Leading zeros count too: "&#00000065;" has
        // eight digits and is refused.
        if (++digits > 7)
            return false;
        code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
    }
    if (digits == 0 || in.peek() != ';')
        return false;
    in.advance();
    return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// At the opening quote of an attribute value.
bool readQuotedValue(Cursor& in) noexcept
{
    const char quote = in.peek();
    in.advance();
    for (;;)
    {
        // Without this test an unclosed value would loop forever, because '\0' from peek never
        // equals the quote.
        if (in.atEnd())
            return false;
        const char c = in.peek();
        if (c == quote)
        {
            in.advance();
            return true;
        }
        if (c == '<')
            return false;
        if (c == '&')
        {
            if (!readEntity(in))
                return false;
            // readEntity already stands past the ';', so nothing more is skipped. A quote written
            // as "&quot;" does not end the value.
            continue;
        }
        in.advance();
    }
}

enum class TagEnd
{
    invalid,
    selfClosed,
    opened
};

// At '<' of a start tag: the name, attributes, and "/>" or ">"; each attribute once, at most
// maxAttributes of them.
TagEnd readStartTag(Cursor& in, int maxAttributes) noexcept
{
    // Views into the text, so nothing is copied. The array stays in bounds only while
    // maxAttributes is at most attributeLimit, which both callers ensure.
    std::array<std::string_view, StateXmlScanner::attributeLimit> names;
    int count = 0;
    in.advance();
    if (!readName(in))
        return TagEnd::invalid;
    for (;;)
    {
        // Noted before the space is skipped: an attribute needs space before it, but "/>" and ">"
        // do not. So <A b="1"c="2"> is invalid and <A b="1"> is not.
        const bool hadSpace = Cursor::isWhitespace(in.peek());
        in.skipWhitespace();
        if (in.startsWith("/>"))
        {
            in.advance(2);
            return TagEnd::selfClosed;
        }
        if (in.peek() == '>')
        {
            in.advance();
            return TagEnd::opened;
        }
        const auto nameStart = in.position();
        if (!hadSpace || !readName(in) || count >= maxAttributes)
            return TagEnd::invalid;
        const auto name = in.since(nameStart);
        // Compares with each earlier name; the limit of 64 attributes keeps this to at most 2016
        // comparisons per tag.
        for (int i = 0; i < count; ++i)
            if (names[static_cast<std::size_t>(i)] == name)
                return TagEnd::invalid;
        names[static_cast<std::size_t>(count++)] = name;
        in.skipWhitespace();
        if (in.peek() != '=')
            return TagEnd::invalid;
        in.advance();
        in.skipWhitespace();
        if (in.peek() != '"' && in.peek() != '\'')
            return TagEnd::invalid;
        if (!readQuotedValue(in))
            return TagEnd::invalid;
    }
}

// At "</": the name, optional space and ">".
bool readEndTag(Cursor& in) noexcept
{
    in.advance(2);
    if (!readName(in))
        return false;
    in.skipWhitespace();
    if (in.peek() != '>')
        return false;
    in.advance();
    return true;
}

// Whitespace, comments and processing instructions, as the framework skips them outside elements.
bool skipMisc(Cursor& in) noexcept
{
    for (;;)
    {
        in.skipWhitespace();
        if (in.startsWith("<!--"))
        {
            // Steps over the opener first, so that its dashes cannot serve as part of the
            // terminator: "<!-->" is still an open comment.
            in.advance(4);
            if (!in.skipPast("-->"))
                return false;
        }
        else if (in.startsWith("<?"))
        {
            in.advance(2);
            if (!in.skipPast("?>"))
                return false;
        }
        else
        {
            return true;
        }
    }
}

// Past what comes before the root, to its '<'.
bool reachRoot(Cursor& in) noexcept
{
    // Comments and instructions are already behind the cursor, so "<!" here can only be something
    // like a document type. Refusing it keeps entity declarations away from the parser.
    return skipMisc(in) && in.peek() == '<' && in.peek(1) != '!' && in.peek(1) != '/';
}

} // namespace

std::optional<std::size_t> StateXmlScanner::rootStartTagEnd(std::string_view text) noexcept
{
    Cursor in(text);
    // The order matters: only after the tag is read does position() give its end, and the UTF-8
    // check covers just that part, whatever follows it.
    if (!reachRoot(in) || readStartTag(in, attributeLimit) == TagEnd::invalid ||
        !isWellFormedUtf8(text.substr(0, in.position())))
        return std::nullopt;
    return in.position();
}

bool StateXmlScanner::isAcceptable(std::string_view text, int maxDepth, int maxAttributes,
                                   int maxRootChildren) noexcept
{
    if (maxDepth < 1 || !isWellFormedUtf8(text))
        return false;
    // Keeps the count within the names array of readStartTag; a negative limit becomes 0, which
    // allows no attributes.
    maxAttributes = std::clamp(maxAttributes, 0, attributeLimit);

    Cursor in(text);
    if (!reachRoot(in))
        return false;

    int depth = 0;
    int rootChildren = 0;
    for (;;)
    {
        // Here the cursor is at '<' of a start tag.
        const auto end = readStartTag(in, maxAttributes);
        if (end == TagEnd::invalid)
            return false;
        // depth still counts only the open ancestors, so the new element lies at depth + 1,
        // self-closed or not. With maxDepth 2, a child of the root gives 1 + 1 and passes, a
        // grandchild gives 2 + 1 and fails. The second test counts a child only while just the
        // root is open.
        if (depth + 1 > maxDepth || (depth == 1 && ++rootChildren > maxRootChildren))
            return false;
        if (end == TagEnd::opened)
            ++depth;

        // Content until the next start tag or until the root is closed.
        for (;;)
        {
            // Reached after the root's end tag or at once for a self-closed root. Only whitespace,
            // comments and instructions may follow, so a second root is refused.
            if (depth == 0)
                return skipMisc(in) && in.atEnd();
            if (in.atEnd())
                return false;

            const char c = in.peek();
            if (c == '&')
            {
                if (!readEntity(in))
                    return false;
            }
            else if (c != '<')
            {
                in.advance();
            }
            else if (in.startsWith("</"))
            {
                if (!readEndTag(in))
                    return false;
                // Cannot go below 0, since depth 0 has already returned above.
                --depth;
            }
            else if (in.startsWith("<!--"))
            {
                in.advance(4);
                if (!in.skipPast("-->"))
                    return false;
            }
            else if (in.startsWith("<![CDATA["))
            {
                in.advance(9);
                if (!in.skipPast("]]>"))
                    return false;
            }
            else if (isNameStart(in.peek(1)))
            {
                // Leaves the cursor on the '<', where readStartTag expects it.
                break;
            }
            else
            {
                // Catches a document type or a processing instruction inside an element, and a '<'
                // that starts no name.
                return false;
            }
        }
    }
}

} // namespace velkora
