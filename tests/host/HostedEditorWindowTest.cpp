// The window a track's child editor is shown in, on the virtual display: its title, how it is hidden,
// shown unseen and revealed, the keys it takes, and the pointer gestures its presses make, on the window
// and inside the content it holds. Presses are fed through the window's peer as the X11 peer would feed
// them. The test thread is the message thread.
#include "support/MessageLoop.h"

#include <processor/childeditor/HostedEditorWindow.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace velkora;

namespace
{

// Content with a nested child, as a child's editor inside the wrapper would be.
struct NestedContent : juce::Component
{
    NestedContent(int width, int height)
    {
        addAndMakeVisible(inner);
        setSize(width, height);
    }
    void resized() override { inner.setBounds(getLocalBounds().reduced(10)); }
    juce::Component inner;
};

class HostedEditorWindowTest : public ::testing::Test
{
protected:
    HostedEditorWindowTest()
    {
        window = std::make_unique<HostedEditorWindow>(
            HostedEditorWindow::titleForTrack(0), [this](HostedEditorWindow&) { events += 'c'; },
            [this](HostedEditorWindow&) { events += 'x'; },
            [this](bool starting) { events += starting ? '(' : ')'; });
    }

    ~HostedEditorWindowTest() override
    {
        window.reset();
        runMessageLoopUntil([] { return false; }, 20);
    }

    NestedContent& holdContent(int width = 120, int height = 40)
    {
        auto* content = new NestedContent(width, height);
        window->setContentOwned(content, true);
        return *content;
    }

    // A left-button press or release at a position in the window, through its peer. A press comes after
    // the pointer hovered there with no button held, whatever an earlier test left the mouse source in.
    void send(juce::Point<int> position, bool down)
    {
        if (down)
            deliver(position, juce::ModifierKeys());
        deliver(position,
                down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys());
    }

    void deliver(juce::Point<int> position, juce::ModifierKeys buttons)
    {
        juce::ModifierKeys::currentModifiers = buttons;
        time += 20;
        window->getPeer()->handleMouseEvent(
            juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), buttons,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    std::unique_ptr<HostedEditorWindow> window;
    std::string events;
    // Event times only move forward, across tests too: the desktop's mouse source outlives them.
    static inline juce::int64 time = juce::Time::currentTimeMillis() + 60000;
};

TEST_F(HostedEditorWindowTest, TitlesCountTracksFromOneWithAtLeastTwoDigits)
{
    const std::pair<int, const char*> cases[] = {{0, "Hosted Instrument - Track 01"},
                                                 {8, "Hosted Instrument - Track 09"},
                                                 {9, "Hosted Instrument - Track 10"},
                                                 {11, "Hosted Instrument - Track 12"},
                                                 {122, "Hosted Instrument - Track 123"}};
    for (const auto& [track, title] : cases)
        EXPECT_EQ(HostedEditorWindow::titleForTrack(track), juce::String(title)) << track;
    EXPECT_EQ(window->getName(), "Hosted Instrument - Track 01");
}

TEST_F(HostedEditorWindowTest, StartsOnTheDesktopHiddenWithTheNativeTitleBarAndNoCornerResizer)
{
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_TRUE(window->isResizable());
    EXPECT_EQ(window->getBackgroundColour(), juce::Colour(0xff111111));
    EXPECT_EQ(window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton,
              juce::ComponentPeer::windowHasMinimiseButton);
    EXPECT_EQ(window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton,
              juce::ComponentPeer::windowHasMaximiseButton);
    EXPECT_EQ(window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
              juce::ComponentPeer::windowHasCloseButton);
    // Resizable through the native border only.
    for (auto* child : window->getChildren())
        EXPECT_EQ(dynamic_cast<juce::ResizableCornerComponent*>(child), nullptr);
}

TEST_F(HostedEditorWindowTest, ShowingsNeedContentAndCentreAtLeastThreeHundredTwentyBySixty)
{
    // Without content nothing shows.
    window->showTransparent();
    EXPECT_FALSE(window->isVisible());
    window->revealEditor();
    EXPECT_FALSE(window->isVisible());

    holdContent(120, 40);
    window->showTransparent();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getAlpha(), 0.0f);
    bool clicksSelf = true, clicksChildren = true;
    window->getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_FALSE(clicksSelf);
    EXPECT_FALSE(clicksChildren);
    EXPECT_EQ(window->getWidth(), 320);
    EXPECT_EQ(window->getHeight(), 160);
    const auto display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(window->getScreenBounds().getCentre(), display->userArea.getCentre());

    // The user made it smaller; a reveal grows it back and centres it again.
    window->setBounds(5, 5, 200, 100);
    window->revealEditor();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getAlpha(), 1.0f);
    window->getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_TRUE(clicksSelf);
    EXPECT_TRUE(clicksChildren);
    EXPECT_EQ(window->getBounds().getWidth(), 320);
    EXPECT_EQ(window->getBounds().getHeight(), 160);
    EXPECT_EQ(window->getScreenBounds().getCentre(), display->userArea.getCentre());

    // A larger editor keeps its size.
    window->hideEditor();
    holdContent(500, 300);
    window->revealEditor();
    EXPECT_EQ(window->getWidth(), 500);
    EXPECT_EQ(window->getHeight(), 300);
}

TEST_F(HostedEditorWindowTest, HidingDeletesTheContentAndLeavesTheWindowOpaqueAndClickable)
{
    juce::Component::SafePointer<juce::Component> content(&holdContent());
    window->showTransparent();
    window->hideEditor();
    EXPECT_EQ(content.getComponent(), nullptr);
    EXPECT_EQ(window->getContentComponent(), nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->getAlpha(), 1.0f);
    bool clicksSelf = false, clicksChildren = false;
    window->getInterceptsMouseClicks(clicksSelf, clicksChildren);
    EXPECT_TRUE(clicksSelf);
    EXPECT_TRUE(clicksChildren);
}

TEST_F(HostedEditorWindowTest, OnlyAPlainEscapeIsTaken)
{
    const auto escape = juce::KeyPress::escapeKey;
    ASSERT_EQ(escape, 27);
    struct Case
    {
        juce::KeyPress key;
        bool taken;
    };
    const Case cases[] = {
        {juce::KeyPress(escape), true},
        {juce::KeyPress(escape, juce::ModifierKeys::ctrlModifier, 0), false},
        {juce::KeyPress(escape, juce::ModifierKeys::shiftModifier, 0), false},
        {juce::KeyPress(escape, juce::ModifierKeys::altModifier, 0), false},
        {juce::KeyPress('a'), false},
    };
    for (const auto& c : cases)
    {
        events.clear();
        EXPECT_EQ(window->keyPressed(c.key), c.taken) << c.key.getTextDescription();
        EXPECT_EQ(events, c.taken ? "x" : "") << c.key.getTextDescription();
    }

    window->onEscape = nullptr;
    EXPECT_FALSE(window->keyPressed(juce::KeyPress(escape)));
}

TEST_F(HostedEditorWindowTest, APressAndReleaseAnywhereIsOneGesture)
{
    auto& content = holdContent(400, 200);
    window->revealEditor();
    ASSERT_TRUE(runMessageLoopUntil([this] { return window->isShowing(); }, 2000));

    // In the nested child and in the content around it.
    const juce::Point<int> where[] = {content.inner.getBounds().getCentre(), {3, 3}};
    for (const auto position : where)
    {
        events.clear();
        send(position, true);
        EXPECT_TRUE(window->isPointerGestureOpen());
        send(position, false);
        EXPECT_EQ(events, "()") << position.toString();
        EXPECT_FALSE(window->isPointerGestureOpen());
    }
}

TEST_F(HostedEditorWindowTest, HidingClosingOrDestroyingEndsAnOpenGesture)
{
    holdContent();
    window->revealEditor();
    ASSERT_TRUE(runMessageLoopUntil([this] { return window->isShowing(); }, 2000));

    send({20, 20}, true);
    window->hideEditor();
    EXPECT_EQ(events, "()");
    send({20, 20}, false); // the release that follows ends nothing more
    EXPECT_EQ(events, "()");

    // The close button ends the gesture before it asks for the close.
    events.clear();
    holdContent();
    window->revealEditor();
    send({20, 20}, true);
    window->closeButtonPressed();
    EXPECT_EQ(events, "()c");
    send({20, 20}, false);
    EXPECT_EQ(events, "()c");

    events.clear();
    window->revealEditor();
    send({20, 20}, true);
    window.reset();
    EXPECT_EQ(events, "()");
}

TEST_F(HostedEditorWindowTest, TheCloseButtonHidesTheEditorWhenNobodyListens)
{
    holdContent();
    window->revealEditor();
    window->onCloseRequested = nullptr;
    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->getContentComponent(), nullptr);
    EXPECT_EQ(events, "");
}

} // namespace
