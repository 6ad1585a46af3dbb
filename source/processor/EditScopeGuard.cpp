/*
 * Closes an edit scope when it is destroyed; the constructor opens none, so the caller does.
 */
#include "processor/EditScopeGuard.h"

#include "processor/PluginProcessor.h"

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
