#include <hosting/runtime/HostedPluginRuntime.h>
#include <support/FakeHostedInstance.h>
#include <support/HostedPluginRuntimeTestAccess.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <deque>
#include <limits>
#include <memory>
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

} // namespace
} // namespace velkora
