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
} // namespace

void addHostedPluginFormats(juce::AudioPluginFormatManager& formatManager)
{
    PluginFormatFactory factory;
    {
        const std::lock_guard<std::mutex> lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory)
        if (auto format = factory())
            formatManager.addFormat(format.release());
    formatManager.addFormat(new juce::VST3PluginFormat());
}

void installPluginFormatFactoryForTests(PluginFormatFactory factory)
{
    const std::lock_guard<std::mutex> lock(factoryMutex);
    installedFactory() = std::move(factory);
}

} // namespace velkora
