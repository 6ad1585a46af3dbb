#include "processor/editing/EditScopeGuard.h"

#include "processor/frame/PluginProcessor.h"

namespace velkora
{

EditScopeGuard::EditScopeGuard(PluginProcessor& owner, bool isContinuous) noexcept
    : processor(owner), continuous(isContinuous)
{
}

EditScopeGuard::~EditScopeGuard()
{
    processor.endEditScope(continuous);
}

} // namespace velkora
