#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace velkora
{
namespace
{

using Access = HostedPluginRuntimeTestAccess;

// Counts what the host side of one parameter hears: gestures and values.
struct ParameterReports final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    int values = 0;
    int begins = 0;
    int ends = 0;
};

// A parameter that is not a hosted one: a name, but no ID.
struct PlainParameter final : juce::AudioProcessorParameter
{
    float getValue() const override { return value; }
    void setValue(float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName(int maximumLength) const override
    {
        return juce::String("Plain").substring(0, maximumLength);
    }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
    float value = 0.5f;
};

// Setting and reading authoring parameters by ID or name, with an authoring double installed by hand.
class AuthoringParameterByNameTest : public ::testing::Test
{
protected:
    AuthoringParameterByNameTest()
    {
        FakeHostedInstance::Options options;
        // "Tone" twice; "twin" is one parameter's ID and an earlier one's name.
        options.parameters = {{"level", "Level", 0.5f},
                              {"tone", "Tone", 0.5f},
                              {"bright", "Tone", 0.5f},
                              {"cutoff", "twin", 0.5f},
                              {"twin", "Twin", 0.5f}};
        auto authoring = std::make_shared<FakeHostedInstance>(options);
        // A parameter of another class: it has a name, but no stable ID to be addressed by.
        static_cast<juce::AudioProcessor&>(*authoring).addParameter(new PlainParameter);
        fake = authoring.get();
        Access::installChildren(runtime, std::make_unique<FakeHostedInstance>(options), std::move(authoring),
                                FakeHostedInstance::describe(options));
        for (auto* parameter : fake->getParameters())
            parameter->addListener(&reports.emplace_back());
    }

    ~AuthoringParameterByNameTest() override
    {
        for (int i = 0; i < fake->getParameters().size(); ++i)
            fake->getParameters()[i]->removeListener(&reports[static_cast<std::size_t>(i)]);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    FakeHostedInstance* fake = nullptr;
    std::deque<ParameterReports> reports;
};

TEST_F(AuthoringParameterByNameTest, TheTextNamesAnIdFirstThenTheFirstHostedParameterOfThatName)
{
    struct Case
    {
        const char* text;
        int expectedPosition; // -1: nothing matches
    };
    const Case cases[] = {
        {"level", 0}, {"Level", 0},  {"Tone", 1}, {"bright", 2},   {"twin", 4},
        {"Twin", 4},  {"Plain", -1}, {"", -1},    {"missing", -1},
    };
    float next = 0.1f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<float> before;
        for (auto* parameter : fake->getParameters())
            before.push_back(parameter->getValue());

        next += 0.05f;
        const auto countBefore = runtime.getAuthoringChangeCount();
        EXPECT_EQ(runtime.setAuthoringParameterValue(c.text, next), c.expectedPosition >= 0);

        for (int i = 0; i < fake->getParameters().size(); ++i)
        {
            const auto expected = i == c.expectedPosition ? next : before[static_cast<std::size_t>(i)];
            EXPECT_FLOAT_EQ(fake->getParameters()[i]->getValue(), expected) << "parameter " << i;
        }
        EXPECT_EQ(runtime.getAuthoringChangeCount(), countBefore + (c.expectedPosition >= 0 ? 1u : 0u));

        const auto read = runtime.getAuthoringParameterValue(c.text);
        ASSERT_EQ(read.has_value(), c.expectedPosition >= 0);
        if (read)
            EXPECT_FLOAT_EQ(*read, next);
    }
}

TEST_F(AuthoringParameterByNameTest, AMoveIsOneGestureUnlessTheValueIsAlreadyThere)
{
    auto& level = reports[0];
    ASSERT_TRUE(runtime.setAuthoringParameterValue("level", 0.8f));
    EXPECT_EQ(level.begins, 1);
    EXPECT_EQ(level.values, 1);
    EXPECT_EQ(level.ends, 1);
    EXPECT_TRUE(runtime.isAuthoringChangePending());
    const auto count = runtime.getAuthoringChangeCount();

    // Within 1e-7 of the current value: found, but no gesture, no value and no change counted.
    ASSERT_TRUE(runtime.setAuthoringParameterValue("level", 0.8f + 5.0e-8f));
    EXPECT_EQ(level.begins, 1);
    EXPECT_EQ(level.values, 1);
    EXPECT_EQ(runtime.getAuthoringChangeCount(), count);

    // Values outside 0..1 are clamped; a value that is not a number is refused and changes nothing.
    ASSERT_TRUE(runtime.setAuthoringParameterValue("level", 7.0f));
    EXPECT_FLOAT_EQ(fake->getParameters()[0]->getValue(), 1.0f);
    EXPECT_FALSE(runtime.setAuthoringParameterValue("level", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(fake->getParameters()[0]->getValue(), 1.0f);
    EXPECT_EQ(level.begins, 2);
}

TEST_F(AuthoringParameterByNameTest, TheEngineHearsOfAMoveOnlyAfterTheRuntimeReleasedItsLocks)
{
    // A report the listeners make during the move is held by the move's own deferral.
    std::vector<int> depthsSeen;
    runtime.onAuthoringChange = [&] { depthsSeen.push_back(runtime.getNotificationDeferralDepth()); };
    struct Emitter final : juce::AudioProcessorParameter::Listener
    {
        explicit Emitter(HostedPluginRuntime& r) : owner(r) {}
        void parameterValueChanged(int, float) override { owner.emitAuthoringChange(); }
        void parameterGestureChanged(int, bool) override {}
        HostedPluginRuntime& owner;
    } emitter(runtime);
    auto* level = fake->getParameters()[0];
    level->addListener(&emitter);
    ASSERT_TRUE(runtime.setAuthoringParameterValue("Level", 0.3f));
    level->removeListener(&emitter);
    EXPECT_EQ(depthsSeen, std::vector<int>{0});
}

TEST(AuthoringParameterWithoutChild, NothingMatchesWithoutAnAuthoringInstance)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    EXPECT_FALSE(runtime.setAuthoringParameterValue("level", 0.5f));
    EXPECT_FALSE(runtime.getAuthoringParameterValue("level").has_value());
    EXPECT_EQ(runtime.getAuthoringChangeCount(), 0u);
    EXPECT_TRUE(runtime.getAuthoringParameters().empty());
    EXPECT_FALSE(runtime.applyAuthoringParameterValues({{0, 0.5f}}, true));
}

// Values and bindings of a child whose parameters are mapped: two doubles installed as a load installs
// them ("loose" is not automatable, so not mapped).
class MappedParameterValuesTest : public ::testing::Test
{
protected:
    MappedParameterValuesTest()
    {
        FakeHostedInstance::Options options;
        options.parameters = {
            {"level", "Level", 0.5f}, {"tone", "Tone", 0.5f}, {"loose", "Loose", 0.5f, false}};
        auto render = std::make_unique<FakeHostedInstance>(options);
        auto authoringDouble = std::make_unique<FakeHostedInstance>(options);
        renderFake = render.get();
        authoring = authoringDouble.get();
        const auto result = Access::installLoaded(runtime, std::move(render), std::move(authoringDouble),
                                                  FakeHostedInstance::describe(options));
        EXPECT_TRUE(result.success) << result.message;
        runtime.invalidateRestoreBaseline(nullptr);
    }

    float authoringValue(int position) const { return authoring->parameterAt(position)->getValue(); }
    float renderValue(int position) const { return renderFake->parameterAt(position)->getValue(); }

    juce::ScopedJuceInitialiser_GUI juce;
    HostedPluginRuntime runtime;
    FakeHostedInstance* renderFake = nullptr;
    FakeHostedInstance* authoring = nullptr;
};

TEST_F(MappedParameterValuesTest, TheTableShowsLiveValuesOfTheAuthoringInstance)
{
    authoring->parameterAt(1)->setValue(0.8f); // moved without telling anyone
    const auto parameters = runtime.getAuthoringParameters();
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[1].parameterId, "tone");
    EXPECT_FLOAT_EQ(parameters[1].value, 0.8f);
    EXPECT_TRUE(parameters[0].mapped);
    EXPECT_FALSE(parameters[2].mapped);
}

TEST_F(MappedParameterValuesTest, AppliedValuesReachTheRenderChildOnlyWhenAskedAndNoStepIsEdited)
{
    struct Case
    {
        const char* what;
        std::vector<HostedPluginRuntime::AuthoringParameterValue> values;
        bool alsoRender;
        int captureStep;
        bool result;
        std::vector<float> authoringAfter; // level, tone, loose
        std::vector<float> renderAfter;
    };
    const Case cases[] = {
        {"also render", {{0, 0.2f}, {1, 0.3f}}, true, -1, true, {0.2f, 0.3f, 0.5f}, {0.2f, 0.3f, 0.5f}},
        {"authoring only", {{0, 0.2f}}, false, -1, true, {0.2f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
        {"a step is edited", {{1, 0.9f}}, true, 4, true, {0.5f, 0.9f, 0.5f}, {0.5f, 0.5f, 0.5f}},
        {"clamped", {{0, 3.0f}, {1, -2.0f}}, true, -1, true, {1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}},
        {"unmapped, out of range and negative indexes are skipped",
         {{2, 0.1f}, {0, 0.7f}, {9, 0.1f}, {-1, 0.1f}},
         true,
         -1,
         false,
         {0.7f, 0.5f, 0.5f},
         {0.7f, 0.5f, 0.5f}},
        {"a value that is not a number is skipped",
         {{0, std::numeric_limits<float>::quiet_NaN()}, {1, 0.6f}},
         true,
         -1,
         false,
         {0.5f, 0.6f, 0.5f},
         {0.5f, 0.6f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i)
        {
            authoring->parameterAt(i)->setValue(0.5f);
            renderFake->parameterAt(i)->setValue(0.5f);
        }
        ASSERT_TRUE(runtime.setParameterCaptureStep(c.captureStep));
        const auto count = runtime.getAuthoringChangeCount();

        EXPECT_EQ(runtime.applyAuthoringParameterValues(c.values, c.alsoRender), c.result);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(authoringValue(i), c.authoringAfter[static_cast<std::size_t>(i)]) << i;
            EXPECT_FLOAT_EQ(renderValue(i), c.renderAfter[static_cast<std::size_t>(i)]) << i;
        }
        // One change for the whole list; it waits to be rendered (nothing is prepared here).
        EXPECT_EQ(runtime.getAuthoringChangeCount(), count + 1);
        EXPECT_TRUE(runtime.isAuthoringChangePending());
        // The runtime's own change is no user edit: nothing is captured.
        EXPECT_TRUE(runtime.drainCapturedParameterChanges().empty());
    }
    ASSERT_TRUE(runtime.setParameterCaptureStep(-1));
}

TEST_F(MappedParameterValuesTest, APreparedChildRendersTheAppliedValuesAtOnce)
{
    runtime.prepareToPlay(44100.0, 256, 2);
    const auto renders = authoring->counters()->processBlock.load();
    EXPECT_TRUE(runtime.applyAuthoringParameterValues({{0, 0.25f}}, true));
    EXPECT_EQ(authoring->counters()->processBlock.load(), renders + 1);
    EXPECT_TRUE(runtime.isAuthoringSettled());
    EXPECT_FLOAT_EQ(renderValue(0), 0.25f);
}

TEST_F(MappedParameterValuesTest, OffTheMessageThreadNothingIsAppliedWhenTheMessageThreadStaysBusy)
{
    bool result = true;
    // The test's thread is the message thread: while it only waits here, it cannot lend its lock.
    std::thread busy([&] { result = runtime.applyAuthoringParameterValues({{0, 0.9f}}, true); });
    busy.join();
    EXPECT_FALSE(result);
    EXPECT_FLOAT_EQ(authoringValue(0), 0.5f);
    EXPECT_FLOAT_EQ(renderValue(0), 0.5f);

    // While it runs its loop, the same call goes through.
    std::atomic<bool> done{false};
    std::thread free(
        [&]
        {
            result = runtime.applyAuthoringParameterValues({{0, 0.9f}}, true);
            done = true;
        });
    EXPECT_TRUE(runMessageLoopUntil([&] { return done.load(); }, 5000));
    free.join();
    EXPECT_TRUE(result);
    EXPECT_FLOAT_EQ(authoringValue(0), 0.9f);
    EXPECT_FLOAT_EQ(renderValue(0), 0.9f);
}

TEST_F(MappedParameterValuesTest, DroppingDrainedCapturesKeepsOnlyTheOnesTheDrainHasNotTaken)
{
    RenderParameterBinding binding;
    ASSERT_TRUE(runtime.bindRenderParameters({0, 1}, binding));
    authoring->reportValue(0, 0.3f);
    ASSERT_EQ(runtime.drainCapturedParameterChanges().size(), 1u);
    authoring->reportValue(1, 0.7f); // not drained yet

    runtime.dropDrainedRenderCaptures();
    float value = 0.0f;
    EXPECT_FALSE(binding.entries[0].readCapturedValueForStep(-1, value)) << "handed over: the binding plays";
    ASSERT_TRUE(binding.entries[1].readCapturedValueForStep(-1, value)) << "still to be handed over";
    EXPECT_FLOAT_EQ(value, 0.7f);
    EXPECT_EQ(runtime.drainCapturedParameterChanges().size(), 1u);
}

TEST_F(MappedParameterValuesTest, BindingIsAllOrNothingAndReadsTheCaptureWordsOfItsStep)
{
    RenderParameterBinding binding;
    ASSERT_TRUE(runtime.bindRenderParameters({1, 0}, binding));
    ASSERT_EQ(binding.entries.size(), 2u);
    EXPECT_EQ(binding.renderChild, Access::renderChild(runtime));
    EXPECT_NE(binding.renderNode, nullptr);
    EXPECT_NE(binding.captureWords, nullptr);
    EXPECT_EQ(binding.entries[0].renderParameter, renderFake->parameterAt(1));
    EXPECT_EQ(binding.entries[1].renderParameter, renderFake->parameterAt(0));

    // One bad index anywhere leaves the caller's binding as it was.
    for (const auto& bad : std::vector<std::vector<int>>{{0, 2}, {0, 3}, {-1}})
    {
        EXPECT_FALSE(runtime.bindRenderParameters(bad, binding));
        ASSERT_EQ(binding.entries.size(), 2u);
        EXPECT_EQ(binding.entries[0].renderParameter, renderFake->parameterAt(1));
    }

    // The audio thread's path: a value set through the entry reaches the render child, clamped.
    runtime.applyRenderParameterValue(binding.entries[1], 1.5f);
    EXPECT_FLOAT_EQ(renderValue(0), 1.0f);

    // A user edit without a capture step is read for step -1 only; one made at step 3 for step 3 only.
    authoring->reportValue(0, 0.3f);
    float value = 0.0f;
    EXPECT_TRUE(binding.entries[1].readCapturedValueForStep(-1, value));
    EXPECT_FLOAT_EQ(value, 0.3f);
    EXPECT_FALSE(binding.entries[1].readCapturedValueForStep(3, value));
    ASSERT_TRUE(runtime.setParameterCaptureStep(3));
    authoring->reportValue(1, 0.6f);
    EXPECT_FLOAT_EQ(binding.entries[0].capturedValueOr(3, -1.0f), 0.6f);
    EXPECT_FLOAT_EQ(binding.entries[0].capturedValueOr(-1, -1.0f), -1.0f);
    ASSERT_TRUE(runtime.setParameterCaptureStep(-1));

    // With a render node, the empty list binds to the node with no entries.
    EXPECT_TRUE(runtime.bindRenderParameters({}, binding));
    EXPECT_TRUE(binding.entries.empty());
    EXPECT_NE(binding.renderNode, nullptr);
}

} // namespace
} // namespace velkora
