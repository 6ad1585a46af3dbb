#include "hosting/seams/UnheardRelease.h"

#include "hosting/seams/JuceDisplayQueue.h"
#include "hosting/seams/RealtimeModifiers.h"
#include "hosting/seams/WindowReturnWatch.h"

#include <algorithm>
#include <vector>

namespace velkora
{
namespace
{
bool juceHoldsAButton()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
           juce::Desktop::getInstance().getMainMouseSource().isDragging();
}

// The process's watch of its editors' windows, closed with JUCE's GUI.
class SharedWindowReturnWatch : private juce::DeletedAtShutdown
{
public:
    // A report is acted on in a message posted for it. A release made by then that JUCE has still to read
    // from its own connection is told from a lost one there.
    SharedWindowReturnWatch()
        : watch([] { juce::MessageManager::callAsync([] { UnheardRelease::endIfOnlyJuceHoldsIt(); }); })
    {
    }
    ~SharedWindowReturnWatch() override { clearSingletonInstance(); }

    // True when the component's window is new to the watch.
    bool add(juce::Component& component)
    {
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return false;
        const auto id = peer->getUniqueID();
        watched.erase(std::remove_if(watched.begin(), watched.end(),
                                     [](const Watched& w) {
                                         return !juce::ComponentPeer::isValidPeer(w.peer) ||
                                                w.peer->getUniqueID() != w.id;
                                     }),
                      watched.end());
        if (std::any_of(watched.begin(), watched.end(), [id](const Watched& w) { return w.id == id; }))
            return false;
        // Asks the server on JUCE's connection, which so has made the window there before it is watched here.
        if (!component.isShowing())
            return false;
        watched.push_back({peer, id});
        watch.watch(
            static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())));
        return true;
    }

    JUCE_DECLARE_SINGLETON(SharedWindowReturnWatch, false)

private:
    struct Watched
    {
        const juce::ComponentPeer* peer = nullptr;
        juce::uint32 id = 0;
    };
    WindowReturnWatch watch;
    std::vector<Watched> watched;
};

JUCE_IMPLEMENT_SINGLETON(SharedWindowReturnWatch)
} // namespace

bool UnheardRelease::endIfOnlyJuceHoldsIt()
{
    if (!juceHoldsAButton())
        return false;
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto held =
        juce::ModifierKeys::currentModifiers.withFlags(source.getCurrentModifiers().getRawFlags());
    const auto buttons = juce::ModifierKeys::allMouseButtonModifiers;
    if ((RealtimeModifiers::get().getRawFlags() & held.getRawFlags() & buttons) != 0)
    {
        // The server holds a button JUCE holds, as it does through a press still going on. Only a new press
        // of it waiting for JUCE shows its release went unheard; another button pressed meanwhile may be a
        // chord.
        if (!JuceDisplayQueue::holdsANewPressOf(held))
            return false;
    }
    // The server holds none of them. A release of a held button that it made before that answer and sent to
    // JUCE's own connection is JUCE's to deliver, however long JUCE's loop has yet to read it: the press is
    // lost only when no such release waits there ahead of a new press.
    else if (JuceDisplayQueue::holdsTheReleaseOf(held))
        return false;

    auto* pressed = source.isDragging() ? source.getComponentUnderMouse() : nullptr;
    // The press ends through one of our windows; with none on the desktop it waits for the next trigger.
    auto* peer = pressed != nullptr ? pressed->getPeer() : nullptr;
    if (peer == nullptr && juce::ComponentPeer::getNumPeers() > 0)
        peer = juce::ComponentPeer::getPeer(0);
    if (source.isDragging() && peer == nullptr)
        return false;

    // A button decides at its release from the state its last drag left it in, and the last drag may have
    // been over it: a release away from it finds it no longer pressed (as JUCE's slider treats its own).
    if (auto* button = dynamic_cast<juce::Button*>(pressed))
        button->setState(juce::Button::buttonNormal);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    if (source.isDragging())
    {
        // Far outside the window: the release reaches the pressed control away from it, and the pointer is
        // over no control of ours until the server next reports it.
        const auto away = juce::Point<float>(-1.0e5f, -1.0e5f);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, away,
                               juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }
    return true;
}

void UnheardRelease::watchWindowOf(juce::Component& component)
{
    if (SharedWindowReturnWatch::getInstance()->add(component))
        endIfOnlyJuceHoldsIt(); // a window that has just shown
}

} // namespace velkora
