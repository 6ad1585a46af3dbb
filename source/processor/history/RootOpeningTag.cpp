#include "processor/history/RootOpeningTag.h"

#include <array>
#include <cctype>

namespace velkora
{
namespace
{
bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The reader's name characters below 128; above, it asks the locale, which the walk does not guess.
bool isNameCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

class OpeningTagWalk
{
public:
    explicit OpeningTagWalk(std::string_view textToWalk) : text(textToWalk) {}

    std::optional<std::size_t> run()
    {
        if (!skipProlog() || !atByte('<'))
            return std::nullopt;
        ++at;
        if (!skipName())
            return std::nullopt;
        for (;;)
        {
            if (!skipSpaceInTag() || at >= text.size())
                return std::nullopt;
            const auto c = byteAt(at);
            if (c == '>')
                return at + 1;
            if (c == '/')
                return at + 1 < text.size() && byteAt(at + 1) == '>' ? std::optional<std::size_t>(at + 2)
                                                                      : std::nullopt;
            if (!skipAttribute())
                return std::nullopt;
        }
    }

private:
    unsigned char byteAt(std::size_t index) const { return static_cast<unsigned char>(text[index]); }
    bool atByte(char c) const { return at < text.size() && text[at] == c; }
    bool startsWith(std::string_view prefix) const { return text.substr(at).substr(0, prefix.size()) == prefix; }

    // White space, then the declaration, processing instructions and comments the reader skips before the
    // root; a DTD is left to the reader.
    bool skipProlog()
    {
        for (;;)
        {
            while (at < text.size() && isSpace(byteAt(at)))
                ++at;
            if (startsWith("<!--"))
            {
                at += 4;
                if (!skipPast("-->"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                at += 2;
                if (!skipPast("?>"))
                    return false;
            }
            else
            {
                return !startsWith("<!");
            }
        }
    }

    // Inside the tag: white space up to something the reader treats as the walk does. A control
    // character the locale may call white space, a byte above 127, or a comment inside the tag is not.
    bool skipSpaceInTag()
    {
        while (at < text.size() && isSpace(byteAt(at)))
            ++at;
        if (at >= text.size())
            return false;
        const auto c = byteAt(at);
        return c >= 0x20 && c < 0x80 && c != '<';
    }

    // A name of ASCII name characters, ended by a byte that surely is none.
    bool skipName()
    {
        const auto start = at;
        while (at < text.size() && isNameCharacter(byteAt(at)))
            ++at;
        return at > start && at < text.size() && byteAt(at) < 0x80;
    }

    // name = "value" (or 'value').
    bool skipAttribute()
    {
        if (!skipName() || !skipSpaceInTag() || !atByte('='))
            return false;
        ++at;
        if (!skipSpaceInTag() || !(atByte('"') || atByte('\'')))
            return false;
        const auto quote = text[at++];
        while (at < text.size())
        {
            const auto c = text[at];
            if (c == quote)
            {
                ++at;
                return true;
            }
            if (!(c == '&' ? skipReference() : skipCharacter()))
                return false;
        }
        return false;
    }

    // A reference the reader reads in full and no further: a named one of the five, or a numeric one with
    // as many digits as the reader takes, each ended by ';'.
    bool skipReference()
    {
        ++at;
        for (const std::string_view name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        {
            if (at + name.size() > text.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower(byteAt(at + i)) == name[i];
            if (same)
            {
                at += name.size();
                return true;
            }
        }
        if (!atByte('#'))
            return false;
        ++at;
        const bool hex = atByte('x') || atByte('X');
        if (hex)
            ++at;
        const std::size_t maxDigits = hex ? 8 : 12;
        std::size_t digits = 0;
        while (at < text.size() && digits <= maxDigits && (hex ? isHexDigit(byteAt(at)) : isDigit(byteAt(at))))
        {
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > maxDigits || !atByte(';'))
            return false;
        ++at;
        return true;
    }

    // One character of well-formed UTF-8 other than NUL: the reader decodes a stray or overlong sequence to
    // some other character, perhaps a quote.
    bool skipCharacter()
    {
        const auto lead = byteAt(at);
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++at;
            return true;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i)
        {
            const auto c = byteAt(at + i);
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf))
                return false;
        }
        at += length;
        return true;
    }

    // Past the first occurrence of the terminator, over well-formed characters only.
    bool skipPast(std::string_view terminator)
    {
        while (at < text.size())
        {
            if (startsWith(terminator))
            {
                at += terminator.size();
                return true;
            }
            if (!skipCharacter())
                return false;
        }
        return false;
    }

    std::string_view text;
    std::size_t at = 0;
};
} // namespace

std::optional<std::size_t> rootOpeningTagEnd(std::string_view text)
{
    return OpeningTagWalk(text).run();
}

} // namespace velkora
