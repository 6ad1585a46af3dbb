#include "hosting/seams/RealtimeModifiers.h"

#include <atomic>

namespace velkora
{
namespace
{
std::atomic<RealtimeModifiers::Query> replacedQuery{nullptr};
} // namespace

juce::ModifierKeys RealtimeModifiers::get()
{
    if (const auto query = replacedQuery.load())
        return query();
    return juce::ModifierKeys::getCurrentModifiersRealtime();
}

RealtimeModifiers::Query RealtimeModifiers::setQueryForTests(Query query) noexcept
{
    return replacedQuery.exchange(query);
}

} // namespace velkora
