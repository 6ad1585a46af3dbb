/*
 * Formats from the factory share one registry, kept alive by the captured pointer; destruction
 * installs an empty factory instead.
 */
#include "support/ScopedFakeFormat.h"

#include <hosting/seams/PluginFormatSeam.h>

namespace velkora
{

ScopedFakeFormat::ScopedFakeFormat()
{
    installPluginFormatFactoryForTests([registry = shared]
                                       { return std::make_unique<FakeFormat>(registry); });
}

ScopedFakeFormat::~ScopedFakeFormat()
{
    installPluginFormatFactoryForTests({});
}

} // namespace velkora
