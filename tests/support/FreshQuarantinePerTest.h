#pragma once

#include "support/ScopedQuarantineDirectory.h"

#include <gtest/gtest.h>

#include <memory>

namespace velkora
{

// A test event listener that gives every test a fresh quarantine folder of its own, so none reads or
// writes the user's markers (a marker a test leaves held becomes stale once the process ends).
class FreshQuarantinePerTest final : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        directory = std::make_unique<ScopedQuarantineDirectory>();
    }
    void OnTestEnd(const testing::TestInfo&) override { directory.reset(); }

    std::unique_ptr<ScopedQuarantineDirectory> directory;
};

// A marker file as a host that died inside stage leaves it for identity: nobody holds its lock.
void leaveStaleQuarantineMarker(const juce::String& identity, const juce::String& stage);

} // namespace velkora
