/*
 * Keeps one process-wide format factory behind a mutex. Both readers take a copy under the lock
 * and call it after the lock is released, so a factory that itself installs another does not
 * deadlock.
 */
#include "hosting/seams/PluginFormatSeam.h"

#include <mutex>

namespace velkora
{

namespace
{
std::mutex factoryMutex;

PluginFormatFactory& installedFactory()
{
    static PluginFormatFactory factory;
    return factory;
}

PluginFormatFactory copyInstalledFactory()
{
    const std::lock_guard<std::mutex> lock(factoryMutex);
    return installedFactory();
}
} // namespace

void addHostedPluginFormats(juce::AudioPluginFormatManager& formatManager)
{
    const auto factory = copyInstalledFactory();
    if (factory)
        if (auto format = factory())
            formatManager.addFormat(format.release());
    formatManager.addFormat(new juce::VST3PluginFormat());
}

bool isHostablePluginIdentifier(const juce::String& fileOrIdentifier)
{
    if (juce::File::isAbsolutePath(fileOrIdentifier))
        return true;
    // The format made here is asked once and then destroyed. With no factory installed, or one
    // that returns null, a relative identifier is refused.
    if (const auto factory = copyInstalledFactory())
        if (const auto format = factory())
            return format->fileMightContainThisPluginType(fileOrIdentifier);
    return false;
}

void installPluginFormatFactoryForTests(PluginFormatFactory factory)
{
    const std::lock_guard<std::mutex> lock(factoryMutex);
    installedFactory() = std::move(factory);
}

} // namespace velkora
