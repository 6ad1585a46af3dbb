// The editor tests drive real JUCE input on a virtual display. JUCE's GUI starts when the tests run, in
// the environment's SetUp, so that listing the tests needs no display.
#include "editor/harness/GuiSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class GuiEnvironment : public testing::Environment
{
public:
    void SetUp() override { session = std::make_unique<velkora::editortest::GuiSession>(); }
    void TearDown() override { session.reset(); }

private:
    std::unique_ptr<velkora::editortest::GuiSession> session;
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new GuiEnvironment);
    return RUN_ALL_TESTS();
}
