/*
 * Turns the installed modulation routes and the parameter locks into render bindings for the child
 * and hands them over through bindingSlots. Resolving routes gives per-parameter amounts in
 * routeAmounts; a rebuild combines these with the locks in a writable slot and binds it to the
 * child, and a separate commit publishes it. Emptied slots leave their graph nodes in
 * retiredRenderNodes, to be dropped later outside childStateLock.
 */
#include "engine/locks/HostedParameterBindings.h"

#include "engine/locks/PluginDescriptionMatch.h"
#include "engine/modulation/ModulationMath.h"

#include <bit>
#include <cmath>
#include <set>
#include <utility>

namespace velkora
{

namespace
{

// A route amount at or below this magnitude does not count as modulating.
constexpr float audibleRouteAmount = 1.0e-9f;

} // namespace

HostedParameterBindings::HostedParameterBindings(HostedParameterSource& childSource,
                                                 ParameterLockStore& locks, juce::CriticalSection& stateLock)
    : child(childSource), parameterLocks(locks), childStateLock(stateLock)
{
}

// Fills a slot without committing it. On -1, whether no slot was writable or the child refused the
// binding, nothing is committed and the caller has nothing to publish.
int HostedParameterBindings::rebuildRenderBindingSlot()
{
    const int slotIndex = bindingSlots.findWritableSlot();
    if (slotIndex < 0)
        return -1;

    auto& slot = bindingSlots.writable(slotIndex);
    clearRenderBindingSlot(slot.binding);
    slot.lockEntries = parameterLocks.buildRenderLockEntries(routeAmounts);

    slot.lockedSteps = {};
    slot.modulationSourceMask = 0;
    boundParameterIndices.clear();
    for (const auto& entry : slot.lockEntries)
    {
        slot.lockedSteps |= entry.lockedSteps;
        // The magnitude is tested, so negative amounts count too: 0.5 from source 0 and -0.25 from
        // source 2 give mask 5. The 8-bit mask has room for sources 0 to 7.
        for (int source = 0; source < modulationSourceCount; ++source)
            if (std::abs(entry.routeAmounts[static_cast<std::size_t>(source)]) > audibleRouteAmount)
                slot.modulationSourceMask =
                    static_cast<std::uint8_t>(slot.modulationSourceMask | (1u << source));
        boundParameterIndices.push_back(entry.parameterIndex);
    }

    if (child.bindRenderParameters(boundParameterIndices, slot.binding))
    {
        slot.serial = ++renderBindingSerial;
        return slotIndex;
    }

    emptySlot(slot);
    return -1;
}

void HostedParameterBindings::publishRenderBindingSlot(int slot) noexcept
{
    bindingSlots.commit(slot);
}

void HostedParameterBindings::refreshRenderBinding()
{
    const int slot = rebuildRenderBindingSlot();
    if (slot < 0)
        return;
    // The commit must come before the reclaim, which empties whatever slots are writable at that
    // moment.
    publishRenderBindingSlot(slot);
    reclaimRenderBindingSlots();
}

void HostedParameterBindings::reclaimRenderBindingSlots()
{
    bindingSlots.forEachWritableSlot([this](RenderBindingSlot& slot) { emptySlot(slot); });
}

void HostedParameterBindings::emptySlot(RenderBindingSlot& slot)
{
    // Swapped out rather than cleared, so an empty slot holds no memory either.
    std::vector<RenderLockEntry>().swap(slot.lockEntries);
    slot.modulationSourceMask = 0;
    slot.lockedSteps = {};
    clearRenderBindingSlot(slot.binding);
    slot.serial = 0;
}

void HostedParameterBindings::clearRenderBindingSlot(RenderParameterBinding& binding)
{
    // The reference moves to the retired list because callers may hold childStateLock, where
    // dropping the last one would destroy the node.
    if (binding.renderNode != nullptr)
        retiredRenderNodes.push_back(std::exchange(binding.renderNode, nullptr));
    binding.renderChild = nullptr;
    binding.captureWords.reset();
    std::vector<RenderParameterBinding::Entry>().swap(binding.entries);
}

// Call without childStateLock held: the lock is re-entrant, so an outer hold would still cover the
// destruction below. Off the message thread it returns at once and the nodes stay queued.
void HostedParameterBindings::releaseRetiredRenderNodes()
{
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && !messageManager->isThisTheMessageThread())
        return;

    std::vector<juce::AudioProcessorGraph::Node::Ptr> released;
    {
        const juce::ScopedLock lock(childStateLock);
        released.swap(retiredRenderNodes);
    }
    // A node whose last reference goes here is destroyed here, outside the child-state lock.
    released.clear();
}

bool HostedParameterBindings::isValidRouteList(const std::vector<HostedParameterRoute>& routes)
{
    for (std::size_t i = 0; i < routes.size(); ++i)
    {
        const auto& route = routes[i];
        if (route.source >= modulationSourceCount || !std::isfinite(route.amount) || route.amount < -1.0f ||
            route.amount > 1.0f || !route.target.isComplete())
            return false;
        // One source may target several parameters, and several sources one parameter, but a
        // repeated source and parameter pair rejects the whole list.
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            if (routes[earlier].source == route.source &&
                routes[earlier].target.isSameParameter(route.target))
                return false;
    }
    return true;
}

bool HostedParameterBindings::matchesInstalledRoutes(const std::vector<HostedParameterRoute>& routes) const
{
    if (routes.size() != hostedRoutes.size())
        return false;
    for (std::size_t i = 0; i < routes.size(); ++i)
    {
        const auto& a = routes[i];
        const auto& b = hostedRoutes[i];
        // Amounts compare by bits, so 0.0 and -0.0 differ. A changed parameter name also counts as
        // a change, as does a different order of routes.
        if (a.source != b.source ||
            std::bit_cast<std::uint32_t>(a.amount) != std::bit_cast<std::uint32_t>(b.amount) ||
            !a.target.isSameParameter(b.target) || a.target.parameterName != b.target.parameterName)
            return false;
    }
    return true;
}

bool HostedParameterBindings::setHostedParameterRoutes(std::vector<HostedParameterRoute> routes)
{
    if (!isValidRouteList(routes))
        return false;

    const juce::ScopedLock lock(childStateLock);
    // An unchanged list succeeds without resolving or publishing again.
    if (matchesInstalledRoutes(routes))
        return true;

    hostedRoutes = std::move(routes);
    resolveHostedRoutes();
    // Without a free slot the routes stay installed and the next rebuild publishes them.
    refreshRenderBinding();
    return true;
}

void HostedParameterBindings::resolveHostedRoutes()
{
    const auto description = child.getChildDescription();
    const bool sameChild =
        description.has_value() == routeAmountsChild.has_value() &&
        (!description.has_value() || isSamePluginDescription(*description, *routeAmountsChild));
    if (sameChild)
    {
        // Amounts are zeroed but their ids kept, so a parameter that lost its last route still
        // reaches the lock store, with zeros.
        for (auto& [id, amounts] : routeAmounts)
            amounts.fill(0.0f);
    }
    else
    {
        routeAmounts.clear();
        routeAmountsChild = description;
    }

    if (!description.has_value())
        return;

    std::set<juce::String> mappedIds;
    for (const auto& parameter : child.getAuthoringParameters())
        if (parameter.mapped)
            mappedIds.insert(parameter.parameterId);

    for (const auto& route : hostedRoutes)
    {
        // Routes for another plugin or an unmapped parameter are skipped here but stay in
        // hostedRoutes, so a later resolve can pick them up.
        if (!identityNamesPlugin(route.target, *description) ||
            mappedIds.count(route.target.parameterStableId) == 0)
            continue;
        auto& amounts = routeAmounts[route.target.parameterStableId];
        // A new entry starts at zero; a route of 0.25 from source 1 leaves 0.25 at index 1.
        amounts[route.source] += route.amount;
    }
}

// Installed routes are untouched; the next resolve with a child present rebuilds the amounts from
// an empty map.
void HostedParameterBindings::forgetRouteAmounts()
{
    routeAmounts.clear();
    routeAmountsChild.reset();
}

} // namespace velkora
