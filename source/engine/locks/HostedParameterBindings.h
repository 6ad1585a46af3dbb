#pragma once

#include "engine/locks/ParameterLockStore.h"
#include "engine/locks/RenderBindingSlot.h"
#include "engine/modulation/HostedParameterRoute.h"
#include "engine/track/SnapshotSlots.h"
#include "hosting/runtime/HostedParameterSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velkora
{

// A track's hand-off of its parameter locks and of the modulation routes that target its child to the
// audio thread: three render-binding slots, each holding the lock entries built from the lock store and
// the resolved route amounts together with the binding of those entries to the render child.
//
// Everything but the reader side runs on the message thread. The owner's child-state lock guards the
// lock store while entries are built, the slots' contents, the routes and the retired node references;
// the audio thread only pins published slots and never allocates or frees what they hold. Render-graph
// nodes that rebuilt slots drop are released later, on the message thread and outside that lock.
class HostedParameterBindings
{
public:
    using Slots = SnapshotSlots<RenderBindingSlot, 3>;

    HostedParameterBindings(HostedParameterSource& child, ParameterLockStore& locks,
                            juce::CriticalSection& childStateLock);
    ~HostedParameterBindings() = default;

    HostedParameterBindings(const HostedParameterBindings&) = delete;
    HostedParameterBindings& operator=(const HostedParameterBindings&) = delete;

    // ---- Message thread, child-state lock held ----

    // Fills a slot that is neither current nor read with fresh entries and their binding, without
    // publishing it; the slot index, or -1 when no slot is free or the child cannot bind the entries
    // (the slot is then left empty).
    int rebuildRenderBindingSlot();
    // Makes a rebuilt slot current (callers that publish other slots with it do so under the callback
    // lock).
    void publishRenderBindingSlot(int slot) noexcept;
    // Rebuilds and, when a slot was had, publishes it and empties the slots no reader holds. Otherwise
    // the previous binding stays in force until the next successful rebuild.
    void refreshRenderBinding();
    // Empties every slot that is not current and that no reader holds.
    void reclaimRenderBindingSlots();
    // Drops what binding holds; its render-node reference is kept for releaseRetiredRenderNodes.
    void clearRenderBindingSlot(RenderParameterBinding& binding);

    // Sums the routes that name the loaded child and one of its mapped parameters into the per-parameter
    // route amounts. Routes for another child stay installed and count again once it is loaded.
    void resolveHostedRoutes();
    // Forgets the resolved amounts and the child they were resolved for (a new child was loaded).
    void forgetRouteAmounts();

    const std::vector<HostedParameterRoute>& getHostedRoutes() const noexcept { return hostedRoutes; }
    const ParameterRouteAmounts& getRouteAmounts() const noexcept { return routeAmounts; }
    const std::optional<juce::PluginDescription>& getRouteAmountsChild() const noexcept
    {
        return routeAmountsChild;
    }
    const std::vector<int>& getBoundParameterIndices() const noexcept { return boundParameterIndices; }
    std::size_t getRetiredRenderNodeCount() const noexcept { return retiredRenderNodes.size(); }

    // ---- Message thread, no lock held ----

    // Installs the routes that target this track's child and publishes the bindings they change. False
    // (nothing changes) when a route has a source above 7, an amount that is not finite or outside -1..1,
    // an incomplete target, or repeats an earlier route's source and parameter. An identical list is
    // accepted without a rebuild.
    bool setHostedParameterRoutes(std::vector<HostedParameterRoute> routes);
    // Releases the render-node references that rebuilt slots dropped. Only on the message thread (or
    // where no message loop exists); the references are dropped outside the child-state lock.
    void releaseRetiredRenderNodes();

    // ---- Any thread ----

    // Readers pin the current slot through these (pin() or acquire()/release()).
    const Slots& slots() const noexcept { return bindingSlots; }
    std::uint64_t getRenderBindingSerial() const noexcept { return renderBindingSerial; }

private:
    friend struct TrackRenderTestAccess;

    static bool isValidRouteList(const std::vector<HostedParameterRoute>& routes);
    bool matchesInstalledRoutes(const std::vector<HostedParameterRoute>& routes) const;
    void emptySlot(RenderBindingSlot& slot);

    HostedParameterSource& child;
    ParameterLockStore& parameterLocks;
    juce::CriticalSection& childStateLock;

    Slots bindingSlots;
    std::uint64_t renderBindingSerial = 0;
    std::vector<int> boundParameterIndices;
    std::vector<HostedParameterRoute> hostedRoutes;
    ParameterRouteAmounts routeAmounts;
    std::optional<juce::PluginDescription> routeAmountsChild;
    std::vector<juce::AudioProcessorGraph::Node::Ptr> retiredRenderNodes;
};

} // namespace velkora
