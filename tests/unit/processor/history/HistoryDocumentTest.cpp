// What a history block's root says of its revision when only its opening tag is read: a block is passed
// over only when decoding it could never find it carrying the revision.
#include "processor/history/HistoryDocument.h"
#include "support/HistoryDocumentFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velkora
{
namespace
{

using fixtures::historyDocument;

// A container holding this text, declaring its length as given (the text's own length by default).
juce::MemoryBlock containerOf(const std::string& text, std::optional<juce::uint32> declaredLength = {})
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(declaredLength.value_or(static_cast<juce::uint32>(text.size()))));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

std::string rootWith(const std::string& attributes, const std::string& before = {},
                     const std::string& inside = "<MODULATION_MATRIX/>")
{
    return before + "<VELKORA_DEREVOVAD_STATE " + attributes + ">" + inside + "</VELKORA_DEREVOVAD_STATE>";
}

// The revision decoding finds, or nothing when the block does not decode or carries none.
std::optional<int> decodedRevision(const juce::MemoryBlock& block)
{
    const auto root = HistoryDocument::decode(block.getData(), block.getSize());
    return root != nullptr ? HistoryDocument::revisionOf(*root) : std::nullopt;
}

bool mayCarry(const juce::MemoryBlock& block, int revision)
{
    return HistoryDocument::mayCarryRevision(block.getData(), block.getSize(), revision);
}

TEST(HistoryDocument, TheOpeningTagTellsWhichRevisionABlockMayCarry)
{
    const std::string longValue(20000, 'a');
    // Two-byte characters, so that the part read would end inside one unless cut at a character's start.
    std::string longWide;
    for (int i = 0; i < 10000; ++i)
        longWide += "\xc3\xa9";
    const auto longInside = "<TRACK name=\"" + longWide + "\"/>";
    struct Case
    {
        std::string name;
        juce::MemoryBlock block;
        int revision;
        bool mayCarry;
    };
    const std::vector<Case> cases = {
        {"the revision", historyDocument(5), 5, true},
        {"another revision", historyDocument(6), 5, false},
        {"revision 0", historyDocument(0), 0, true},
        {"no revision", historyDocument(std::nullopt), 0, false},
        {"another root", historyDocument(5, 0, "OTHER_STATE"), 5, false},
        {"a revision that is no integer", containerOf(rootWith("hostUndoRevision=\"5x\"")), 5, false},
        {"the revision as a character reference", containerOf(rootWith("hostUndoRevision=\"&#53;\"")), 5,
         true},
        {"in single quotes", containerOf(rootWith("hostUndoRevision='5'")), 5, true},
        {"twice, the first counts", containerOf(rootWith("hostUndoRevision=\"6\" hostUndoRevision=\"5\"")), 5,
         false},
        {"twice, the first asked", containerOf(rootWith("hostUndoRevision=\"6\" hostUndoRevision=\"5\"")), 6,
         true},
        {"after a header and a comment",
         containerOf(rootWith("hostUndoRevision=\"5\"", "<?xml version=\"1.0\"?>\n<!-- a note -->\n")), 5,
         true},
        {"no container", juce::MemoryBlock("not a state", 11), 5, false},
        {"a container that declares no text", containerOf(rootWith("hostUndoRevision=\"5\""), 0u), 5, false},
        {"a declared length that ends before the revision",
         containerOf(rootWith("schemaVersion=\"39\" hostUndoRevision=\"5\""), 44u), 5, false},
        {"a long document, its revision asked",
         containerOf(rootWith("hostUndoRevision=\"5\"", {}, longInside)), 5, true},
        {"a long document, another revision asked",
         containerOf(rootWith("hostUndoRevision=\"5\"", {}, longInside)), 6, false},
        {"a long document without a revision", containerOf(rootWith("schemaVersion=\"39\"", {}, longInside)),
         0, false},
        {"a root too long to read first, the revision first",
         containerOf(rootWith("hostUndoRevision=\"5\" mutedTracks=\"" + longValue + "\"")), 6, false},
        {"a root too long to read first, the revision last",
         containerOf(rootWith("mutedTracks=\"" + longValue + "\" hostUndoRevision=\"5\"")), 6, false},
        {"a root too long to read first, the revision last and asked",
         containerOf(rootWith("mutedTracks=\"" + longValue + "\" hostUndoRevision=\"5\"")), 5, true},
        // The first part read ends just after the first attribute's closing quote.
        {"a root whose first part read ends between attributes, the revision after it",
         containerOf(rootWith("f=\"" + std::string(HistoryDocument::firstReadBytes - 29, 'c') +
                              "\" hostUndoRevision=\"5\"")),
         5, true},
        {"a long comment before the root",
         containerOf(rootWith("hostUndoRevision=\"5\"", "<!--" + longValue + "-->")), 5, true},
        {"a long comment before the root, another revision asked",
         containerOf(rootWith("hostUndoRevision=\"5\"", "<!--" + longValue + "-->")), 6, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(mayCarry(c.block, c.revision), c.mayCarry) << c.name;
        if (decodedRevision(c.block) == c.revision)
            EXPECT_TRUE(c.mayCarry) << c.name << ": decoding finds the revision";
    }
    EXPECT_FALSE(HistoryDocument::mayCarryRevision(nullptr, 20, 5));
    const auto document = historyDocument(5);
    EXPECT_FALSE(HistoryDocument::mayCarryRevision(document.getData(), 8, 5)) << "no more than the header";
}

// The root's opening tag runs past the part looked through first, and that part ends at every byte in and
// around the revision's attribute: inside its name, after "=", after the opening quote, inside a
// character reference. The answer is the one decoding gives, each time.
TEST(HistoryDocument, TheRevisionIsReadAsDecodingReadsItWhereverTheFirstLookEnds)
{
    struct Form
    {
        const char* name;
        std::string attribute;
        std::string before;
    };
    const std::vector<Form> forms = {
        {"a plain value", "hostUndoRevision=\"5\"", {}},
        {"a two-digit value", "hostUndoRevision=\"12\"", {}},
        {"decimal references", "hostUndoRevision=\"&#49;&#50;\"", {}},
        {"hexadecimal references", "hostUndoRevision=\"&#x31;&#X32;\"", {}},
        {"a reference and a digit", "hostUndoRevision=\"&#x31;2\"", {}},
        {"a named reference, no integer", "hostUndoRevision=\"5&amp;\"", {}},
        {"single quotes and spaces around =", "hostUndoRevision = '5'", {}},
        {"white space and a declaration before the root", "hostUndoRevision=\"5\"",
         "\n \t<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n  "},
    };
    const std::string head = "<VELKORA_DEREVOVAD_STATE schemaVersion=\"";
    const std::string afterVersion = "39\"  ";
    const auto cut = static_cast<std::size_t>(HistoryDocument::firstReadBytes);
    int compared = 0;
    for (const auto& form : forms)
    {
        // Zeros in front of the schema version (which the reader takes) move the attribute across the cut:
        // the part looked through first holds cutInAttribute bytes of it.
        const auto attributeAt = [&](std::size_t zeros)
        { return form.before.size() + head.size() + zeros + afterVersion.size(); };
        for (std::size_t cutInAttribute = 0; cutInAttribute <= form.attribute.size() + 1; ++cutInAttribute)
        {
            const auto zeros = cut - cutInAttribute - attributeAt(0);
            const auto text = form.before + head + std::string(zeros, '0') + afterVersion + form.attribute +
                              " trackCount=\"1\"><MODULATION_MATRIX/></VELKORA_DEREVOVAD_STATE>";
            ASSERT_EQ(attributeAt(zeros) + cutInAttribute, cut);
            const auto block = containerOf(text);
            const auto found = decodedRevision(block);
            for (const int revision : {0, 1, 5, 12})
            {
                EXPECT_EQ(mayCarry(block, revision), found == revision)
                    << form.name << ", cut " << cutInAttribute << " bytes into the attribute, revision "
                    << revision;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 200);
}

// Damaged blocks of every kind, and the revisions around the one each carried: whenever decoding finds a
// revision, the opening tag did not rule it out.
TEST(HistoryDocument, NoBlockThatDecodesCarryingARevisionIsPassedOver)
{
    const std::string longValue(3 * HistoryDocument::firstReadBytes / 2, 'b');
    // Roots of many short attributes, some of two-byte characters, that go on past the part read first.
    std::string wideValue;
    for (int i = 0; i < 20; ++i)
        wideValue += "\xc3\xa9";
    std::string manyAttributes;
    for (int i = 0; i < HistoryDocument::firstReadBytes / 32; ++i)
        manyAttributes +=
            " a" + std::to_string(i) + "=\"" + (i % 3 == 0 ? wideValue : std::string(40, '1')) + "\"";
    const auto longInside = "<TRACK name=\"" + longValue + "\"/>";
    const std::vector<juce::MemoryBlock> originals = {
        historyDocument(5),
        historyDocument(std::nullopt),
        containerOf(rootWith("hostUndoRevision=\"7\" mutedTracks=\"" + longValue + "\"")),
        containerOf(rootWith("mutedTracks=\"" + longValue + "\" hostUndoRevision=\"7\"")),
        containerOf(rootWith("hostUndoRevision=\"7\"", {}, longInside)),
        containerOf(rootWith("hostUndoRevision=\"5\"" + manyAttributes)),
        containerOf(rootWith(manyAttributes + " hostUndoRevision=\"5\"")),
    };
    // Where the part read first ends, in the block.
    constexpr std::size_t cut = 8 + HistoryDocument::firstReadBytes;
    std::mt19937 random(20261216);
    int decodedWithARevision = 0;
    int passedOver = 0;
    for (int round = 0; round < 4000; ++round)
    {
        auto block = originals[static_cast<std::size_t>(round) % originals.size()];
        auto* bytes = static_cast<char*>(block.getData());
        const auto size = block.getSize();
        // Most damage lands in the header and the root's opening tag, where the tag is read, or where the
        // part read first ends.
        const auto place = [&]() -> std::size_t
        {
            switch (random() % 3)
            {
            case 0:
                return random() % size;
            case 1:
                return random() % std::min<std::size_t>(size, 120);
            default:
                return size > cut + 8 ? cut - 8 + random() % 16 : random() % size;
            }
        };
        switch (random() % 4)
        {
        case 0:
            bytes[place()] = static_cast<char>(random());
            break;
        case 1:
            bytes[place()] = "\"'<>=&/ 0123456789-\xc3\xa9?!"[random() % 24];
            break;
        case 2:
            block.setSize(std::max<std::size_t>(1, place()));
            break;
        default:
        {
            const auto declared =
                juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(random() % (size + 40)));
            std::memcpy(bytes + 4, &declared, sizeof(declared));
        }
        }
        const auto found = decodedRevision(block);
        for (const int revision : {0, 4, 5, 6, 7, 8})
        {
            const bool may = mayCarry(block, revision);
            passedOver += may ? 0 : 1;
            if (found == revision)
            {
                ++decodedWithARevision;
                EXPECT_TRUE(may) << "round " << round << ", revision " << revision;
            }
        }
    }
    // The walk reaches both answers.
    EXPECT_GT(decodedWithARevision, 500);
    EXPECT_GT(passedOver, 500);
}

} // namespace
} // namespace velkora
