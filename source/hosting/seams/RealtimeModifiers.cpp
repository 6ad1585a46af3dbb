#include "hosting/seams/RealtimeModifiers.h"

#include "hosting/seams/DisplayButtonQuery.h"

#include <atomic>

namespace velkora
{
namespace
{
std::atomic<RealtimeModifiers::Query> replacedQuery{nullptr};
std::atomic<RealtimeModifiers::PositionQuery> replacedPositionQuery{nullptr};

// The process's one connection for the query, closed with JUCE's GUI as JUCE's own connection is. The lock
// keeps two threads off the connection should a call ever come from outside the message thread.
class SharedDisplayButtonQuery : private juce::DeletedAtShutdown
{
public:
    ~SharedDisplayButtonQuery() override { clearSingletonInstance(); }

    std::optional<DisplayButtonQuery::Buttons> query()
    {
        const juce::ScopedLock hold(lock);
        return display.query();
    }

    JUCE_DECLARE_SINGLETON(SharedDisplayButtonQuery, false)

private:
    juce::CriticalSection lock;
    DisplayButtonQuery display;
};

JUCE_IMPLEMENT_SINGLETON(SharedDisplayButtonQuery)

int flagsOf(const DisplayButtonQuery::Buttons& buttons)
{
    return (buttons.left ? juce::ModifierKeys::leftButtonModifier : 0) |
           (buttons.middle ? juce::ModifierKeys::middleButtonModifier : 0) |
           (buttons.right ? juce::ModifierKeys::rightButtonModifier : 0);
}
} // namespace

juce::ModifierKeys RealtimeModifiers::get()
{
    if (const auto query = replacedQuery.load())
        return query();
    // The keys as JUCE's events left them and the buttons as the server has them now, as JUCE's own query
    // answers, without its writing the buttons into JUCE's state (see DisplayButtonQuery).
    if (const auto buttons = SharedDisplayButtonQuery::getInstance()->query())
        return juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags(flagsOf(*buttons));
    return juce::ModifierKeys::getCurrentModifiersRealtime();
}

juce::Point<int> RealtimeModifiers::getMousePosition()
{
    if (const auto query = replacedPositionQuery.load())
        return query();
    return juce::Desktop::getMousePosition();
}

RealtimeModifiers::Query RealtimeModifiers::setQueryForTests(Query query) noexcept
{
    return replacedQuery.exchange(query);
}

RealtimeModifiers::PositionQuery
RealtimeModifiers::setMousePositionQueryForTests(PositionQuery query) noexcept
{
    return replacedPositionQuery.exchange(query);
}

} // namespace velkora
