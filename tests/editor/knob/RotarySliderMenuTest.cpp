// The knob's parameter menu as a user meets it: a right click opens it in a call-out, a choice reaches
// the owner once, and a choice for content that changed meanwhile reaches nobody.
#include "editor/knob/KnobTestSupport.h"

#include <editor/menus/MenuPanel.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// Right-clicks a knob in a window, answers the menu that opens with a command id, and checks what
// the knob's owner gets to hear. The callbacks installed on the knob write into one set of
// records, which the tests read once the call-out has closed. A choice has to land in one callback
// only, and is dropped if the lock context changed or the knob was destroyed while the menu was
// open. With nothing to offer, the click has to act as an ordinary press.
struct MenuCalls
{
    int clears = 0;
    std::vector<RandomizeMenuCommand> randomised;
    std::vector<int> added;
    int modulationClears = 0;
};

// A knob offering a lock, a note randomise with a scale and modulation with MOD 3 routed.
void offerEverything(RotarySlider& knob, MenuCalls& calls)
{
    // The callbacks hold calls by reference, so the records must live as long as the knob can
    // still call them.
    knob.setClearLockCallback([&calls] { ++calls.clears; });
    knob.setRandomizeCallback([&calls](StepRandomizationScope scope, StepRandomizationConstraint constraint,
                                       StepNoteRandomizationRange range)
                              { calls.randomised.push_back({scope, constraint, range}); });
    knob.setModulationCallbacks([&calls](int source) { calls.added.push_back(source); },
                                [&calls] { ++calls.modulationClears; });
    knob.setLockContext(true, 4, 1);
    knob.setRandomizeContext(true, 4, StepParameterKind::note, 25, 1);
    knob.setModulationContext(true, 4, 0b100, 1);
}

MenuPanel* panelIn(juce::CallOutBox* box)
{
    // A null box gives a null panel, so one ASSERT_NE in a test covers both a menu that never
    // opened and a call-out without the panel.
    return box != nullptr ? findById<MenuPanel>(*box, "velkora-menu-panel") : nullptr;
}
} // namespace

TEST(RotarySliderMenu, ARightClickOpensTheParameterMenuAndAChoiceArrivesOnce)
{
    KnobFixture f;
    MenuCalls calls;
    offerEverything(f.knob(), calls);

    auto* panel = panelIn(f.rightClickForMenu());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getHeaderText(), "PARAMETER");
    EXPECT_EQ(findById(*panel, "velkora-menu-search"), nullptr) << "no search field";
    EXPECT_EQ(f.recorder.starts, 0) << "the press that opened the menu is no gesture";

    // Command 1108 has to arrive as modulation source 7, and in no other callback.
    panel->finishWithCommand(1108);
    EXPECT_TRUE(KnobFixture::waitUntilMenuClosed());
    EXPECT_EQ(calls.added, (std::vector<int>{7}));
    EXPECT_EQ(calls.clears + calls.modulationClears, 0);
    EXPECT_TRUE(calls.randomised.empty());
    EXPECT_DOUBLE_EQ(f.knob().getValue(), 30.0);

    // Moves past JUCE's double-click time, so the next right click counts as a fresh one.
    f.input.wait(600);
    panel = panelIn(f.rightClickForMenu());
    ASSERT_NE(panel, nullptr);
    panel->finishWithCommand(11);
    EXPECT_TRUE(KnobFixture::waitUntilMenuClosed());
    ASSERT_EQ(calls.randomised.size(), 1u);
    EXPECT_EQ(calls.randomised[0], (RandomizeMenuCommand{StepRandomizationScope::activeSteps,
                                                         StepRandomizationConstraint::inScale, 3}));
}

TEST(RotarySliderMenu, AChoiceAfterTheContextChangedOrTheKnobWentIsDropped)
{
    {
        KnobFixture f;
        MenuCalls calls;
        offerEverything(f.knob(), calls);
        auto* panel = panelIn(f.rightClickForMenu());
        ASSERT_NE(panel, nullptr);
        f.knob().setLockContext(true, 5, 1); // the inspector moved to another step meanwhile
        panel->finishWithCommand(1001);
        EXPECT_TRUE(KnobFixture::waitUntilMenuClosed());
        EXPECT_EQ(calls.clears, 0);
    }
    {
        KnobFixture f;
        MenuCalls calls;
        // Owned by the test rather than the page, so it can be destroyed while the page, the
        // window and the open call-out live on.
        auto knob = std::make_unique<RotarySlider>();
        knob->setRange(0.0, 100.0, 0.0);
        f.page.addAndMakeVisible(*knob);
        knob->setBounds(50, 300, 64, 80);
        offerEverything(*knob, calls);
        auto* panel = panelIn(f.rightClickForMenu(*knob));
        ASSERT_NE(panel, nullptr);
        knob.reset(); // gone before the answer
        panel->finishWithCommand(1001);
        EXPECT_TRUE(KnobFixture::waitUntilMenuClosed());
        EXPECT_EQ(calls.clears, 0);
    }
}

TEST(RotarySliderMenu, ARightClickWithNothingToOfferIsANormalPress)
{
    KnobFixture f;
    MenuCalls calls;
    f.knob().setLockContext(true, 4, 1); // shown, but no clear-lock callback installed
    EXPECT_EQ(f.rightClickForMenu(), nullptr);
    // The press and its release form one balanced gesture; pairs() would give -1 if one of them
    // were missing.
    EXPECT_EQ(f.recorder.pairs(), 1);
}
