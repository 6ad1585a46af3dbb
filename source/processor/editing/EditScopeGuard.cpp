#include "processor/editing/EditScopeGuard.h"

#include "processor/frame/PluginProcessor.h"

#include <new>

namespace velkora
{

EditScopeGuard::EditScopeGuard(PluginProcessor& owner, bool isContinuous) noexcept
    : processor(owner), continuous(isContinuous)
{
}

EditScopeGuard::~EditScopeGuard()
{
    // The scope is closed before its history entry is written; memory running out while writing it
    // loses that entry, not the process (a destructor may not throw).
    try
    {
        processor.endEditScope(continuous);
    }
    catch (const std::bad_alloc&)
    {
    }
}

} // namespace velkora
