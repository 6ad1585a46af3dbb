// The help window: when it gives a card, and that a card really shows after the pointer rests on a control.
#include "editor/harness/SyntheticInput.h"
#include "editor/harness/TestWindows.h"

#include <editor/help/HelpText.h>
#include <editor/help/HelpTooltipWindow.h>
#include <editor/lookandfeel/LookAndFeel.h>

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <gtest/gtest.h>

using namespace velkora;
using namespace velkora::editortest;

namespace
{
// An editor-like scope with an undo button (a registered id) that also carries a tooltip of its own.
struct Scope
{
    Scope()
    {
        root.setSize(400, 300);
        panel.setBounds(0, 0, 400, 300);
        undo.setBounds(40, 40, 80, 30);
        undo.setComponentID("history-undo");
        undo.setTooltip("Undo the last edit");
        panel.addAndMakeVisible(undo);
        root.addAndMakeVisible(panel);
    }

    juce::Component root, panel;
    juce::TextButton undo{"UNDO"};
};

const juce::String undoCard = editorHelpText("history-undo");
} // namespace

TEST(HelpTooltipWindow, ConstructionAndTheHelpSwitch)
{
    Scope scope;
    HelpTooltipWindow window(&scope.root);
    EXPECT_EQ(window.getComponentID(), "editor-help-tooltip");
    EXPECT_EQ(window.getParentComponent(), nullptr);
    EXPECT_FALSE(window.isOpaque());
    bool self = true, children = true;
    window.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);

    // Help starts off: nothing, even over a control with a tooltip of its own.
    EXPECT_FALSE(window.isHelpOn());
    EXPECT_TRUE(window.getTipFor(scope.undo).isEmpty());
    window.setHelpEnabled(true);
    EXPECT_TRUE(window.isHelpOn());
    EXPECT_EQ(window.getTipFor(scope.undo), undoCard);
    window.setHelpEnabled(false);
    EXPECT_TRUE(window.getTipFor(scope.undo).isEmpty());

    // A function, when given, decides instead of the flag.
    bool editorHelp = false;
    HelpTooltipWindow following(&scope.root, [&editorHelp] { return editorHelp; });
    following.setHelpEnabled(true);
    EXPECT_FALSE(following.isHelpOn());
    EXPECT_TRUE(following.getTipFor(scope.undo).isEmpty());
    editorHelp = true;
    EXPECT_EQ(following.getTipFor(scope.undo), undoCard);
    following.setHelpEnabled(false);
    EXPECT_EQ(following.getTipFor(scope.undo), undoCard);
}

TEST(HelpTooltipWindow, OnlyComponentsStrictlyInsideTheScope)
{
    Scope scope;
    HelpTooltipWindow window(&scope.panel);
    window.setHelpEnabled(true);
    EXPECT_EQ(window.getTipFor(scope.undo), undoCard);

    // The scope itself and what lies outside it get nothing, whatever their ids.
    scope.panel.setComponentID("history-undo");
    EXPECT_TRUE(window.getTipFor(scope.panel).isEmpty());
    scope.root.setComponentID("history-redo");
    EXPECT_TRUE(window.getTipFor(scope.root).isEmpty());
    juce::TextButton outside;
    outside.setComponentID("history-undo");
    EXPECT_TRUE(window.getTipFor(outside).isEmpty());
    window.setComponentID("history-undo");
    EXPECT_TRUE(window.getTipFor(window).isEmpty());

    // Without a scope, or once it is gone, nothing at all.
    HelpTooltipWindow unscoped(nullptr);
    unscoped.setHelpEnabled(true);
    EXPECT_TRUE(unscoped.getTipFor(scope.undo).isEmpty());
    auto gone = std::make_unique<juce::Component>();
    juce::TextButton orphan;
    orphan.setComponentID("history-undo");
    gone->addChildComponent(orphan);
    HelpTooltipWindow late(gone.get());
    late.setHelpEnabled(true);
    EXPECT_EQ(late.getTipFor(orphan), undoCard);
    gone->removeChildComponent(&orphan);
    gone.reset();
    EXPECT_TRUE(late.getTipFor(orphan).isEmpty());
}

TEST(HelpTooltipWindow, NothingWhileAMouseButtonIsHeldOrAModalComponentBlocks)
{
    Scope scope;
    ComponentWindow shown(scope.root, 400, 300);
    HelpTooltipWindow window(&scope.root);
    window.setHelpEnabled(true);
    SyntheticInput input(shown.window());
    const juce::Point<int> onUndo{60, 50};

    input.moveTo(onUndo);
    EXPECT_EQ(window.getTipFor(scope.undo), undoCard);
    for (const int button : {juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                             juce::ModifierKeys::middleButtonModifier})
    {
        input.press(onUndo, button);
        EXPECT_TRUE(window.getTipFor(scope.undo).isEmpty()) << button;
        input.release(onUndo, button);
        EXPECT_EQ(window.getTipFor(scope.undo), undoCard) << button;
    }

    juce::Component dialog;
    dialog.setSize(50, 50);
    dialog.addToDesktop(0);
    dialog.setVisible(true);
    dialog.enterModalState(false);
    EXPECT_TRUE(window.getTipFor(scope.undo).isEmpty());
    dialog.exitModalState(0);
    dialog.removeFromDesktop();
    EXPECT_EQ(window.getTipFor(scope.undo), undoCard);
}

TEST(HelpTooltipWindow, ACardShowsAfterThePointerRestsAndTheSwitchHidesIt)
{
    Scope scope;
    ComponentWindow shown(scope.root, 400, 300);
    LookAndFeel lookAndFeel;
    HelpTooltipWindow window(&scope.root);
    window.setLookAndFeel(&lookAndFeel);
    SyntheticInput input(shown.window());

    // Help off: the pointer rests and nothing shows.
    input.moveTo({60, 50});
    letAHelpCardHaveItsChance();
    EXPECT_FALSE(window.isVisible());

    window.setHelpEnabled(true);
    input.moveTo({61, 51});
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(runMessageLoopUntil([&window] { return window.isVisible(); }, messageLoopEventTimeoutMs));
    EXPECT_GE(juce::Time::getMillisecondCounter() - start, 400u) << "the card waits for the pointer to rest";
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_EQ(window.getWidth(), 520) << "cards are as wide as the screen allows, up to 520";
    // Placed by the look-and-feel beside the pointer. JUCE reads the pointer from the display, which
    // synthetic input does not move.
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const auto display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(pointer)->userArea;
    EXPECT_EQ(window.getScreenBounds(), lookAndFeel.getTooltipBounds(undoCard, pointer, display));

    window.setHelpEnabled(false);
    EXPECT_FALSE(window.isVisible());
    window.setLookAndFeel(nullptr);
}
