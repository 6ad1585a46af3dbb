/*
 * Checks how the number of output buses is saved as child elements and counted back on reading.
 * The main bus is implied, so the writer emits one child for each further bus and the reader
 * returns the children plus one. Reading is strict about shape, and the state version decides
 * whether the element has to be there.
 */
#include "processor/state/elements/OutputsElement.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkora
{
namespace
{

TEST(OutputsElementTest, EachBusBeyondTheMainOneIsWrittenWithItsIndexAndReadBack)
{
    for (const int buses : {1, 2, 3, 17})
    {
        const auto outputs = OutputsElement::create(buses);
        // Three buses give two children with indices 1 and 2; one bus gives an empty element that
        // still reads back as 1.
        ASSERT_EQ(outputs->getNumChildElements(), buses - 1);
        for (int k = 1; k < buses; ++k)
        {
            const auto* output = outputs->getChildElement(k - 1);
            EXPECT_TRUE(output->hasTagName("OUTPUT"));
            EXPECT_EQ(output->getNumAttributes(), 1);
            EXPECT_EQ(output->getIntAttribute("index"), k);
        }
        EXPECT_EQ(OutputsElement::read(outputs.get(), 39), buses);
    }
}

TEST(OutputsElementTest, VersionsAndBrokenOutputsAreChecked)
{
    using Edit = std::function<void(juce::XmlElement&)>;
    struct Case
    {
        const char* name;
        Edit edit;
        std::optional<int> busCount;
    };
    // Each edit works on a fresh element for three buses. Indices must run on without a gap, but
    // they are compared as numbers, so "01" passes as 1.
    const std::vector<Case> cases{
        {"indices 1 and 2", [](auto&) {}, 3},
        {"indices 1 and 3", [](auto& o) { o.getChildElement(1)->setAttribute("index", 3); }, std::nullopt},
        {"index written 01", [](auto& o) { o.getChildElement(0)->setAttribute("index", "01"); }, 3},
        {"second attribute", [](auto& o) { o.getChildElement(0)->setAttribute("name", "x"); }, std::nullopt},
        {"no index", [](auto& o) { o.getChildElement(0)->removeAttribute("index"); }, std::nullopt},
        {"child of an output", [](auto& o) { o.getChildElement(0)->createNewChildElement("X"); },
         std::nullopt},
        {"other child", [](auto& o) { o.createNewChildElement("BUS")->setAttribute("index", 3); },
         std::nullopt},
        {"attribute on outputs", [](auto& o) { o.setAttribute("count", 3); }, std::nullopt},
    };
    for (const auto& c : cases)
    {
        auto outputs = OutputsElement::create(3);
        c.edit(*outputs);
        EXPECT_EQ(OutputsElement::read(outputs.get(), 39), c.busCount) << c.name;
    }

    // The boundary lies between 28 and 29: version 28 wants no element and then means one bus,
    // while version 29 wants the element even when it is empty.
    const auto empty = OutputsElement::create(1);
    EXPECT_FALSE(OutputsElement::read(empty.get(), 28).has_value());
    EXPECT_FALSE(OutputsElement::read(nullptr, 29).has_value());
    EXPECT_EQ(OutputsElement::read(nullptr, 28), 1);
    EXPECT_EQ(OutputsElement::read(empty.get(), 29), 1);
}

} // namespace
} // namespace velkora
