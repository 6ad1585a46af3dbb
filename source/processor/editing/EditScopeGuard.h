#pragma once

namespace velkora
{

class PluginProcessor;

// Ends one of the processor's edit scopes however the code that opened it is left, so every early
// return and every exception closes what PluginProcessor::beginEditScope opened.
class EditScopeGuard
{
public:
    EditScopeGuard(PluginProcessor& processor, bool continuous) noexcept;
    ~EditScopeGuard();

    EditScopeGuard(const EditScopeGuard&) = delete;
    EditScopeGuard& operator=(const EditScopeGuard&) = delete;

private:
    PluginProcessor& processor;
    const bool continuous;
};

} // namespace velkora
