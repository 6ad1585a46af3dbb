// Where a root's opening tag ends, found by the state scanner from the bytes alone: whenever it names an
// end, the framework's reader finds in the text up to there the root and attributes it finds in the whole
// text.
#include "processor/state/StateXmlScanner.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

// The root the framework's reader takes from the text, its children unread.
std::unique_ptr<juce::XmlElement> outerElement(const std::string& text)
{
    juce::XmlDocument document(juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size())));
    return document.getDocumentElement(true);
}

bool sameOpeningTag(const juce::XmlElement* a, const juce::XmlElement* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->getTagName() != b->getTagName() || a->getNumAttributes() != b->getNumAttributes())
        return false;
    for (int i = 0; i < a->getNumAttributes(); ++i)
        if (a->getAttributeName(i) != b->getAttributeName(i) ||
            a->getAttributeValue(i) != b->getAttributeValue(i))
            return false;
    return true;
}

TEST(StateXmlScannerRootTag, EndsAfterTheRootsTagInThePlainFormAndLeavesEverythingElseToTheReader)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<std::size_t> end;
    };
    const std::string tag = "<A b=\"1\" c='x y'>";
    const std::vector<Case> cases = {
        {"attributes in both quotes", tag + "<B/></A>", tag.size()},
        {"an empty root", "<A/>", 4},
        {"white space around names and =", "<A  b = \"1\"\t/>", 14},
        {"a declaration, an instruction and comments first",
         "\r\n<?xml version=\"1.0\"?>\n<!-- a -- note --><?pi x?>" + tag, 50 + tag.size()},
        {"complete references", "<A b=\"&amp;&quot;&#65;&#x41;&#0000065;\">", 40},
        {"two-byte, three-byte and four-byte characters", "<A b=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\">",
         17},
        {"a DTD", "<!DOCTYPE A><A>", std::nullopt},
        {"text that ends in a value", "<A b=\"1", std::nullopt},
        {"text that ends after =", "<A b=", std::nullopt},
        {"text that ends between attributes", "<A b=\"1\" ", std::nullopt},
        {"text that ends after &", "<A b=\"&", std::nullopt},
        {"text that ends inside a hexadecimal reference", "<A b=\"&#x4", std::nullopt},
        {"a reference without its ;", "<A b=\"&#65\">", std::nullopt},
        {"references the reader takes in other forms than ours", "<A b=\"&QUOT;&#X41;&#000000000065;\">",
         std::nullopt},
        {"an entity the reader looks up to the next ;", "<A b=\"&foo;\">", std::nullopt},
        {"nine hexadecimal digits", "<A b=\"&#x000000041;\">", std::nullopt},
        {"thirteen decimal digits", "<A b=\"&#0000000000065;\">", std::nullopt},
        {"a stray continuation byte, which decodes to a quote", "<A b=\"\xa2\">", std::nullopt},
        {"an overlong quote", "<A b=\"\xc0\xa2\">", std::nullopt},
        {"a cut character", "<A b=\"\xc3\">", std::nullopt},
        {"a NUL inside a value", std::string("<A b=\"x\0y\">", 11), std::nullopt},
        {"an unquoted value", "<A b=1>", std::nullopt},
        {"white space after <", "< A>", std::nullopt},
        {"a comment inside the tag", "<A <!-- x -->>", std::nullopt},
        {"a control character between attributes", "<A b=\"1\"\x1c c=\"2\">", std::nullopt},
        {"a letter beyond ASCII in a name", "<A\xc3\xa9 b=\"1\">", std::nullopt},
        {"a byte-order mark", "\xef\xbb\xbf<A>", std::nullopt},
        {"a comment that does not end", "<!-- <A>", std::nullopt},
        {"no root", "  text", std::nullopt},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(StateXmlScanner::rootStartTagEnd(c.text), c.end) << c.name;
        if (c.end.has_value())
        {
            const auto whole = outerElement(c.text);
            ASSERT_NE(whole, nullptr) << c.name;
            EXPECT_TRUE(sameOpeningTag(outerElement(c.text.substr(0, *c.end)).get(), whole.get())) << c.name;
        }
    }
}

// Texts damaged at random in and around the opening tag: wherever the scanner names an end, the reader finds
// the same root in the text up to there as in the whole text.
TEST(StateXmlScannerRootTag, TheReaderFindsTheSameRootUpToTheEndNamedAsInTheWholeText)
{
    const std::vector<std::string> originals = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VELKORA_DEREVOVAD_STATE schemaVersion=\"39\" "
        "hostUndoRevision=\"5\" mutedTracks=\"\"><TRACK/></VELKORA_DEREVOVAD_STATE>",
        "<A b=\"&#49;&#x32;\" c='&amp;&lt;&gt;' d=\"\xc3\xa9\"/>",
        "  <!-- x --><A  b = \"1\"\n c=\"2\"><B c=\"3\"/></A>",
    };
    // The bytes that steer the reader, and a few it decodes otherwise than as they stand.
    const std::string steering = "\"'<>=&;#xX/ \t\n?!-019aAfF\xc3\xa9\xa2\x80\x1c";
    // Past the text, so that the reader given the whole text never runs off its end.
    const std::string tail = std::string(16, 'z') + "\"'>";
    std::mt19937 random(20261216);
    int ended = 0;
    int rounds = 0;
    for (; rounds < 20000; ++rounds)
    {
        auto text = originals[static_cast<std::size_t>(rounds) % originals.size()];
        for (int change = 0, changes = 1 + static_cast<int>(random() % 3); change < changes; ++change)
        {
            const auto at = random() % (std::min<std::size_t>(text.size(), 90) + 1);
            const char byte = random() % 4 == 0 ? static_cast<char>(random())
                                                : steering[random() % steering.size()];
            switch (random() % 4)
            {
            case 0:
                text.insert(at, 1, byte);
                break;
            case 1:
                if (at < text.size())
                    text[at] = byte;
                break;
            case 2:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                text.resize(at);
            }
        }
        const auto end = StateXmlScanner::rootStartTagEnd(text);
        if (!end.has_value())
            continue;
        ++ended;
        ASSERT_LE(*end, text.size());
        const auto whole = outerElement(text + tail);
        const auto upToEnd = outerElement(text.substr(0, *end));
        ASSERT_NE(upToEnd, nullptr) << "round " << rounds;
        EXPECT_TRUE(sameOpeningTag(upToEnd.get(), whole.get()))
            << "round " << rounds << ": " << juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
    }
    // The scanner names an end for a good share of them, and gives up on the rest.
    EXPECT_GT(ended, rounds / 10);
    EXPECT_LT(ended, rounds);
}

} // namespace
} // namespace velkora
