#pragma once

#include "support/FakeFormat.h"

namespace velkora
{

// Installs FakeFormat into every runtime format manager made while it lives (the hosting format seam).
class ScopedFakeFormat
{
public:
    ScopedFakeFormat();
    ~ScopedFakeFormat();
    ScopedFakeFormat(const ScopedFakeFormat&) = delete;
    ScopedFakeFormat& operator=(const ScopedFakeFormat&) = delete;

    FakeFormat::Registry& registry() noexcept { return *shared; }

private:
    std::shared_ptr<FakeFormat::Registry> shared = std::make_shared<FakeFormat::Registry>();
};

} // namespace velkora
