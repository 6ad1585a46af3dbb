/*
 * Checks that threads reading the render bindings see each published slot complete while one
 * thread keeps changing locks and routes. A stand-alone parameter source with four parameters
 * replaces a real child, and its plugin description also serves as the target of the routes. The
 * writer alternates lock edits and route edits for 400 ms. Meanwhile three readers pin the current
 * slot, recompute its masks from its entries and compare serials. They only count what is wrong,
 * and the totals are judged after they have joined.
 */
#include <engine/locks/HostedParameterBindings.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

constexpr int parameterCount = 4;

// Used both for the child's description and for route targets, so the two agree in format,
// identifier, id and instrument flag.
juce::PluginDescription stressPlugin()
{
    juce::PluginDescription description;
    description.name = "Stress";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/Stress.vst3";
    description.uniqueId = 7;
    description.isInstrument = true;
    return description;
}

// A loaded child whose every mapped parameter binds (the render side needs no node here).
class BindingChild final : public HostedParameterSource
{
public:
    std::optional<juce::PluginDescription> getChildDescription() const override { return stressPlugin(); }
    std::vector<AuthoringParameter> getAuthoringParameters() const override
    {
        std::vector<AuthoringParameter> parameters;
        for (int i = 0; i < parameterCount; ++i)
            parameters.push_back({"p" + juce::String(i), "P" + juce::String(i), i, 0.5f, true});
        return parameters;
    }
    // Constant, because the parameter map stays the same throughout. What changes in the bindings
    // comes from locks and routes.
    std::uint64_t getParameterMapGeneration() const noexcept override { return 1; }
    // Makes one entry per index, in the order given, which is what keeps the binding parallel to
    // the lock entries. Each index must be from 0 to 3, as it goes straight into the word array.
    // The binding shares ownership of that array, so its raw pointers hold even if the binding
    // outlives this child.
    bool bindRenderParameters(const std::vector<int>& indices, RenderParameterBinding& binding) override
    {
        RenderParameterBinding made;
        made.captureWords = words;
        for (const int index : indices)
            made.entries.push_back({nullptr, &(*words)[static_cast<std::size_t>(index)]});
        binding = std::move(made);
        return true;
    }

    std::shared_ptr<std::array<std::atomic<std::uint64_t>, parameterCount>> words =
        std::make_shared<std::array<std::atomic<std::uint64_t>, parameterCount>>();
};

HostedParameterRoute stressRoute(int source, int parameter, float amount)
{
    const auto plugin = stressPlugin();
    HostedParameterRoute route;
    route.source = static_cast<std::uint8_t>(source);
    route.amount = amount;
    route.target.pluginFormat = plugin.pluginFormatName;
    route.target.pluginIdentifier = plugin.fileOrIdentifier;
    route.target.pluginUniqueId = plugin.uniqueId;
    route.target.pluginIsInstrument = plugin.isInstrument;
    route.target.parameterStableId = "p" + juce::String(parameter);
    return route;
}

// What a reader can check of one slot without knowing the writer's state: the binding is parallel to
// the entries, and both masks describe the entries.
bool isWhole(const RenderBindingSlot& slot)
{
    if (slot.binding.entries.size() != slot.lockEntries.size())
        return false;
    // Both masks are rebuilt from the entries. A route from source 3 with amount 0.6 sets bit 3,
    // which is 8. The magnitude is compared, so negative amounts count too, while an amount of
    // zero sets no bit.
    StepMask locked;
    std::uint8_t sources = 0;
    for (const auto& entry : slot.lockEntries)
    {
        locked |= entry.lockedSteps;
        for (int k = 0; k < 8; ++k)
            if (std::abs(entry.routeAmounts[static_cast<std::size_t>(k)]) > 1.0e-9f)
                sources = static_cast<std::uint8_t>(sources | (1u << k));
    }
    return locked == slot.lockedSteps && sources == slot.modulationSourceMask;
}

TEST(HostedParameterBindingsStress, ReadersAlwaysSeeWholeBindingsWhileLocksAndRoutesChange)
{
    // bindings is built on the three objects before it, so it is declared after them and destroyed
    // first.
    BindingChild child;
    ParameterLockStore locks;
    juce::CriticalSection childStateLock;
    HostedParameterBindings bindings(child, locks, childStateLock);
    std::vector<ParameterCatalogEntry> catalog;
    // The ids and indices are those of getAuthoringParameters, so a lock set on "p2" belongs to
    // the child's parameter 2.
    for (int i = 0; i < parameterCount; ++i)
        catalog.push_back({"p" + juce::String(i), i, 0.5f});
    ASSERT_TRUE(locks.replaceKnownParameters(catalog, false, false));

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> torn{0};
    std::atomic<std::uint64_t> wentBack{0};
    std::atomic<std::uint64_t> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(
            [&, r]
            {
                // Each reader keeps its own last serial. Pinning the same slot twice gives an
                // equal serial, which is fine; only a smaller one means an older slot came back.
                std::uint64_t lastSerial = 0;
                while (!stop.load())
                {
                    // The pin lasts for the whole pass, so the checks and the captured reads below
                    // concern one slot.
                    const auto pin = bindings.slots().pin();
                    if (!isWhole(*pin))
                        torn.fetch_add(1);
                    if (pin->serial < lastSerial)
                        wentBack.fetch_add(1);
                    lastSerial = pin->serial;
                    float captured = 0.0f;
                    // The result is ignored: the point is to read through the entries' pointers
                    // while the writer stores into the same words.
                    for (const auto& entry : pin->binding.entries)
                        (void)entry.readCapturedValueForStep(r, captured);
                    reads.fetch_add(1);
                }
            });

    std::uint64_t published = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (std::uint32_t i = 0; std::chrono::steady_clock::now() < end; ++i)
    {
        const int parameter = static_cast<int>(i % parameterCount);
        // With i = 7 this routes source 7 to p3 with amount -0.7. With i = 70 the amount is 0, so
        // routes without effect are covered as well.
        if (i % 7 == 0)
        {
            // Route edits publish through their own path.
            const float amount = (i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i % 10) / 10.0f;
            ASSERT_TRUE(
                bindings.setHostedParameterRoutes({stressRoute(static_cast<int>(i % 8), parameter, amount)}));
        }
        else
        {
            // Held across both the lock edit and the refresh. With i = 261 the edit is on p1, with
            // 5 as the third argument and 0.61 as the value.
            const juce::ScopedLock lock(childStateLock);
            ASSERT_TRUE(locks.setLock("p" + juce::String(parameter), parameter, static_cast<int>(i % 256),
                                      static_cast<float>(i % 100) / 100.0f));
            // A refresh need not publish, so only those that moved the counter are added up.
            const auto before = bindings.slots().publishCounter();
            bindings.refreshRenderBinding();
            published += bindings.slots().publishCounter() != before ? 1u : 0u;
        }
        (*child.words)[static_cast<std::size_t>(parameter)].store((std::uint64_t{1} << 48) | i);
        bindings.releaseRetiredRenderNodes();
    }
    stop = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(wentBack.load(), 0u);
    // Without these two checks, a run that published or read nothing would pass the zero counts
    // above.
    EXPECT_GT(published, 0u);
    EXPECT_GT(reads.load(), 0u);
}

} // namespace
} // namespace velkora
