#include "hosting/seams/RealtimeModifiers.h"

#include <atomic>

namespace velkora
{
namespace
{
std::atomic<RealtimeModifiers::Query> replacedQuery{nullptr};
std::atomic<RealtimeModifiers::PositionQuery> replacedPositionQuery{nullptr};
} // namespace

juce::ModifierKeys RealtimeModifiers::get()
{
    if (const auto query = replacedQuery.load())
        return query();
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
