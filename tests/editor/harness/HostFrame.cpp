#include "editor/harness/HostFrame.h"

#include <support/MessageLoop.h>
#include <support/MessageLoopEvents.h>

#include <stdexcept>

namespace velkora::editortest
{

// What JUCE's VST 3 client puts around an editor, as far as focus and input go: opaque, brought to front on
// a click, wanting no keyboard focus of its own, and as large as its content, which sits at its top left.
class HostFrame::ClientComponent : public juce::Component
{
public:
    explicit ClientComponent(juce::Component& contentToShow) : content(&contentToShow)
    {
        setOpaque(true);
        setBroughtToFrontOnMouseClick(true);
        addAndMakeVisible(contentToShow);
        contentToShow.setTopLeftPosition(0, 0);
        setSize(contentToShow.getWidth(), contentToShow.getHeight());
    }

    // The content may be gone already: JUCE's client deletes the editor inside its component.
    ~ClientComponent() override
    {
        if (content != nullptr && content->getParentComponent() == this)
            removeChildComponent(content);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void childBoundsChanged(juce::Component*) override
    {
        if (content != nullptr)
            setSize(content->getWidth(), content->getHeight());
    }

private:
    juce::Component::SafePointer<juce::Component> content;
};

HostFrame::HostFrame(juce::Component& content, juce::Point<int> frameTopLeft)
    : frame({frameTopLeft.x, frameTopLeft.y, juce::jmax(1, content.getWidth()),
             juce::jmax(1, content.getHeight())}),
      client(std::make_unique<ClientComponent>(content))
{
    client->addToDesktop(
        0, reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(frame.nativeHandle())));
    client->setVisible(true);
    if (!runMessageLoopUntil([this] { return client->getPeer() != nullptr && client->isShowing(); },
                             messageLoopEventTimeoutMs))
        throw std::runtime_error("The host's window never showed the client's component");
    // As a user's first click into it would: the client's window takes the input focus.
    client->toFront(true);
    if (!runMessageLoopUntil([this] { return client->getPeer()->isFocused(); }, messageLoopEventTimeoutMs))
        throw std::runtime_error("The client's window never took the input focus");
    // The server has moved the focus, and the round trip that asked read JUCE's report of it into JUCE's
    // queue, where it waits until something else wakes JUCE's loop: at a moment that depends on the load.
    // Until JUCE has it, JUCE takes no focus loss of the window; when it comes, JUCE hands the focus back to
    // the window, also in the middle of a test's trip away.
    deliverQueuedReports(*client);
}

HostFrame::~HostFrame()
{
    client->removeFromDesktop();
    client.reset();
}

juce::Component& HostFrame::clientComponent()
{
    return *client;
}

} // namespace velkora::editortest
