/*
 * Feeds hand-written and random documents to the XML scanner and to the container reader and
 * writer. The scanner judges raw text against limits on depth, attributes and root children. The
 * container wraps such text as a four-byte magic, a four-byte length, the text and one zero byte,
 * which makes nine bytes around the text. The random-tree test joins both halves: a tree is
 * written, its text is cut out for the scanner, and the whole block is read back and compared with
 * the source.
 */
#include "processor/state/StateContainer.h"
#include "processor/state/StateXmlScanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

// Wraps the inner text in the given number of E elements, so the result is exactly that many
// levels deep. It loops instead of calling itself, which lets a test ask for a million levels.
std::string nested(int depth, const std::string& inner = {})
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<E a=\"1\">";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</E>";
    return text;
}

TEST(StateXmlScanner, AcceptsThePlainSubsetAndRefusesEverythingElse)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };
    // The depth limit in force is 5, so nested(5) passes and nested(6) is the first refusal. The
    // character references probe the edges of Unicode: 0x110000 is one above the highest code
    // point and 55296 is 0xD800, the first surrogate. The text with an embedded zero needs its
    // explicit length of 8 (three bytes, the zero, four bytes), because a plain literal would end
    // at the zero.
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ROOT a=\"1\" b='2'/>", true},
        {"<ROOT><A x=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;\"/>text &amp; more<!-- c "
         "--><![CDATA[<x>]]></ROOT>",
         true},
        {"<ROOT a=\"/>\"><B/></ROOT>", true},
        {"<ROOT a=\"x>y\">a > b</ROOT>  \r\n", true},
        {nested(5), true},
        {nested(6), false},
        {"<!DOCTYPE R [<!ENTITY e \"<R><R><R>\">]><R>&e;</R>", false},
        {"<R>&e;</R>", false},
        {"<R a=\"&unknown;\"/>", false},
        {"<R>&#0;</R>", false},
        {"<R>&#x110000;</R>", false},
        {"<R>&#55296;</R>", false},
        {"<R>&amp</R>", false},
        {"<R a=\"1\"", false},
        {"<R><A></R>", false},
        {"<R></R><R></R>", false},
        {"<R a=\"<\"/>", false},
        {"<R a=1/>", false},
        {"<R a=\"1\"b=\"2\"/>", false},
        {"< R/>", false},
        {"<R><? pi ?></R>", false},
        {"<R><!-- open</R>", false},
        {"<R><![CDATA[ open</R>", false},
        {"<R>\xC3\x28</R>", false},     // broken UTF-8
        {"<R>\xC0\xAF</R>", false},     // overlong
        {"<R>\xED\xA0\x80</R>", false}, // surrogate
        {std::string("<R>\0</R>", 8), false},
        {"", false},
        {"text", false},
        {"<R>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateXmlScanner::isAcceptable(c.text, StateContainer::maxNestingDepth), c.accepted)
            << c.text;
}

// The framework's parser keeps a repeated attribute and walks its lists by index: an element carries
// each attribute once and no more of them than the longest list of the format, before it is parsed.
TEST(StateXmlScanner, RefusesRepeatedAttributesAndLongerListsThanAnyElementCarries)
{
    // Builds a root with count attributes: a0 up to a(count-2), then the name passed as last. With
    // count 3 that gives a0, a1 and last. Passing "a0" as last repeats a name without changing the
    // count.
    const auto element = [](int count, const std::string& last)
    {
        std::string text = "<R";
        for (int i = 0; i + 1 < count; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        return text + " " + last + "=\"1\"/>";
    };
    const int cap = StateContainer::maxAttributesPerElement;
    EXPECT_TRUE(StateXmlScanner::isAcceptable(element(cap, "last"), 5, cap));
    EXPECT_FALSE(StateXmlScanner::isAcceptable(element(cap + 1, "last"), 5, cap));
    // Has exactly the permitted number of attributes, so only the repeated a0 can cause the
    // refusal.
    EXPECT_FALSE(StateXmlScanner::isAcceptable(element(cap, "a0"), 5, cap));
    EXPECT_FALSE(StateXmlScanner::isAcceptable("<R><A play='1' play='1'/></R>", 5, cap));
    // A name that merely begins with another attribute's name is no repetition, so names have to
    // be compared over their full length.
    EXPECT_TRUE(StateXmlScanner::isAcceptable("<R><A play='1' plays='1'/></R>", 5, cap));
    // The scanner's own attributeLimit holds even when the caller asks for a far larger cap.
    EXPECT_FALSE(
        StateXmlScanner::isAcceptable(element(StateXmlScanner::attributeLimit + 1, "last"), 5, 1000000));

    // The root has no more children than a document can hold; deeper elements are not counted.
    EXPECT_TRUE(StateXmlScanner::isAcceptable("<R> <A><B/><B/><B/></A> <A/> </R>", 5, cap, 2));
    // Three children against a limit of two. The accepted document above has five elements below
    // its root, but only the two A elements count.
    EXPECT_FALSE(StateXmlScanner::isAcceptable("<R><A/><A/><A/></R>", 5, cap, 2));

    // Through the container: a root that repeats "play" is refused before the framework sees it.
    const std::string text = "<VELKORA_DEREVOVAD_STATE play=\"1\" play=\"0\"/>";
    // The buffer starts out zeroed and is one byte longer than header and text, so the terminating
    // zero is already in place and the header is valid. The refusal below therefore comes from the
    // text.
    std::vector<char> chunk(StateContainer::headerSize + text.size() + 1, '\0');
    const std::uint32_t magic = StateContainer::magic;
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(chunk.data(), &magic, 4);
    std::memcpy(chunk.data() + 4, &length, 4);
    std::memcpy(chunk.data() + StateContainer::headerSize, text.data(), text.size());
    EXPECT_FALSE(StateContainer::read(chunk.data(), chunk.size()).has_value());
}

TEST(StateXmlScanner, RefusesAMillionNestedElementsWithoutRecursing)
{
    const auto deep = nested(1000000);
    EXPECT_FALSE(StateXmlScanner::isAcceptable(deep, StateContainer::maxNestingDepth));
    // The call above may stop at the sixth level; this one has to go through all million levels
    // and come back out. A scanner that used a stack frame per element would run out of stack
    // here.
    EXPECT_TRUE(StateXmlScanner::isAcceptable(deep, 1000000));
}

// Whatever the framework's writer produces the scanner accepts exactly up to the depth limit, and the
// framework parses it back into the same tree.
TEST(StateXmlScanner, AgreesWithTheFrameworkOnRandomWrittenTrees)
{
    // The fixed seed repeats the same generator sequence on every run, so a failing round can be
    // reproduced with the same standard library.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round)
    {
        juce::XmlElement root("ROOT");
        // Every element made so far with its depth, the root being 1. A parent is drawn from the
        // whole list, so trees grow both wide and deep. The raw pointers stay valid because the
        // tree owns its elements and none is removed.
        std::vector<std::pair<juce::XmlElement*, int>> open{{&root, 1}};
        int deepest = 1;
        for (int n = 0; n < 30; ++n)
        {
            // Copies the pair instead of binding a reference: the emplace_back further down may
            // reallocate the vector, and depth is still needed after it.
            auto [parent, depth] = open[random() % open.size()];
            auto* child = parent->createNewChildElement("E" + juce::String(n));
            // Six code points from lowest up to 0x2FF. Starting at 1 keeps out zero, which would
            // end the string, yet includes control characters, quotes and angle brackets that the
            // writer has to escape. The upper end brings in two-byte UTF-8.
            auto randomText = [&random](int lowest)
            {
                juce::String value;
                for (int k = 0; k < 6; ++k)
                    value << juce::String::charToString(static_cast<juce::juce_wchar>(
                        std::uniform_int_distribution<int>(lowest, 0x2FF)(random)));
                return value;
            };
            child->setAttribute("v", randomText(1));
            open.emplace_back(child, depth + 1);
            deepest = std::max(deepest, depth + 1);
        }
        // Text only in leaves, as in saved states: the framework's one-line writer cannot write an
        // element after a text node.
        for (auto& [element, depth] : open)
            if (element->getNumChildElements() == 0 && random() % 3 == 0)
                element->addTextElement("t" + juce::String(depth) + juce::String::charToString(0x2FF));
        juce::MemoryBlock block;
        StateContainer::write(root, block);
        // Skips the eight header bytes and leaves out the final zero as well, hence size minus
        // nine.
        const std::string text(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
        EXPECT_EQ(StateXmlScanner::isAcceptable(text, 5), deepest <= 5) << text;
        EXPECT_TRUE(StateXmlScanner::isAcceptable(text, deepest));
        const auto parsed = StateContainer::read(block.getData(), block.getSize());
        // Deeper trees are judged by the scanner alone. For the others the comparison passes
        // false, so the order of attributes has to survive the round trip too.
        if (deepest <= 5)
        {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_TRUE(parsed->root->isEquivalentTo(&root, false));
        }
    }
}

// Assembles a container by hand. The declared length is independent of the text, and the zero is
// optional, so a case can make the header contradict the bytes behind it.
std::string chunk(std::uint32_t magic, std::uint32_t declared, const std::string& text, bool zero,
                  const std::string& tail = {})
{
    char header[8];
    std::memcpy(header, &magic, 4);
    std::memcpy(header + 4, &declared, 4);
    std::string bytes(header, sizeof(header));
    bytes += text;
    if (zero)
        bytes += '\0';
    return bytes + tail;
}

TEST(StateContainer, ReadsOnlyWellFormedContainers)
{
    const std::string xml = "<?xml version=\"1.0\"?><ROOT a=\"1\"/>";
    const auto n = static_cast<std::uint32_t>(xml.size());
    struct Case
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // Each refused case breaks one rule of the layout. Declaring n + 1 needs n + 10 bytes where
    // only n + 9 exist. Declaring n - 1 puts the closing bracket where the zero is expected. Bytes
    // after the zero are allowed, since samples follow there.
    const std::vector<Case> cases = {
        {"plain", chunk(StateContainer::magic, n, xml, true), true},
        {"sample bytes after the zero", chunk(StateContainer::magic, n, xml, true, "abc"), true},
        {"wrong magic", chunk(0x21324357, n, xml, true), false},
        {"empty text", chunk(StateContainer::magic, 0, "", true), false},
        {"top bit of the length", chunk(StateContainer::magic, n | 0x80000000u, xml, true), false},
        {"length beyond the chunk", chunk(StateContainer::magic, n + 1, xml, true), false},
        {"no terminating zero", chunk(StateContainer::magic, n, xml, false, "x"), false},
        {"no terminating zero at the end", chunk(StateContainer::magic, n, xml, false), false},
        {"shorter text than its length says", chunk(StateContainer::magic, n - 1, xml, true), false},
        {"not XML", chunk(StateContainer::magic, 4, "abcd", true), false},
        {"header only", std::string(8, '\0'), false},
    };
    for (const auto& c : cases)
    {
        const auto parsed = StateContainer::read(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
        // The offset is eight header bytes, the text and its zero. It is the same with or without
        // a tail; in the plain case it equals the size of the chunk.
        if (parsed)
            EXPECT_EQ(parsed->sampleRegionOffset, 9 + xml.size()) << c.name;
    }
    // A null pointer is refused even though the size claims 100 bytes.
    EXPECT_FALSE(StateContainer::read(nullptr, 100).has_value());
}

TEST(StateContainer, WritesTheFrameworkLayoutOnOneLine)
{
    juce::XmlElement root("ROOT");
    root.createNewChildElement("A")->setAttribute("x", 1);
    root.createNewChildElement("B");
    juce::MemoryBlock block;
    // The block already holds bytes, so this shows that write replaces the content: had it
    // appended, the magic would not be found at the start.
    block.append("stale", 5);
    StateContainer::write(root, block);

    const auto* bytes = static_cast<const char*>(block.getData());
    const auto n = juce::ByteOrder::littleEndianInt(bytes + 4);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), StateContainer::magic);
    ASSERT_EQ(block.getSize(), 9 + static_cast<std::size_t>(n));
    EXPECT_EQ(bytes[8 + n], '\0');
    const std::string text(bytes + 8, n);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

} // namespace
} // namespace velkora
