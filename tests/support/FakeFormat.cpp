/*
 * Acts as a plug-in format whose plug-ins are entries in a registry, so hosting code can scan,
 * describe and create them without real modules. Queries look up the identifier in the registry,
 * and creation builds a FakeHostedInstance from the entry's options. An entry can also make
 * listing throw or creation fail.
 */
#include "support/FakeFormat.h"

#include <stdexcept>

namespace velkora
{

void FakeFormat::Registry::add(const juce::String& identifier, Entry entry)
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries[identifier] = std::move(entry);
}

void FakeFormat::Registry::remove(const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries.erase(identifier);
}

// Returns a copy, so callers can go on using the entry after the lock is released, even if it is
// removed meanwhile.
std::optional<FakeFormat::Entry> FakeFormat::Registry::find(const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = entries.find(identifier);
    if (found == entries.end())
        return std::nullopt;
    return found->second;
}

std::optional<juce::PluginDescription> FakeFormat::Registry::describe(const juce::String& identifier) const
{
    // No lock is held here: find takes the mutex itself, and std::mutex cannot be locked twice by
    // one thread.
    const auto entry = find(identifier);
    if (!entry.has_value())
        return std::nullopt;
    auto options = entry->options;
    options.identifier = entry->describedAs.isNotEmpty() ? entry->describedAs : identifier;
    return FakeHostedInstance::describe(options);
}

//==============================================================================
bool FakeFormat::isBundleShapedFolder(const juce::File& folder)
{
    return folder.getChildFile("Contents").getChildFile("x86_64-linux").isDirectory();
}

bool FakeFormat::fileMightContainThisPluginType(const juce::String& fileOrIdentifier)
{
    // Registration alone is not enough: a path must also be absolute and have the bundle folders
    // on disk, while a "fake:" identifier needs no file.
    if (!registry->find(fileOrIdentifier).has_value())
        return false;
    if (fileOrIdentifier.startsWith("fake:"))
        return true;
    return juce::File::isAbsolutePath(fileOrIdentifier) && isBundleShapedFolder(juce::File(fileOrIdentifier));
}

void FakeFormat::findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                                     const juce::String& fileOrIdentifier)
{
    // Counted before the checks, so calls that list nothing or throw are included.
    registry->findAllTypesCalls.fetch_add(1);
    if (!fileMightContainThisPluginType(fileOrIdentifier))
        return;
    if (const auto entry = registry->find(fileOrIdentifier); entry.has_value() && entry->throwsWhenListed)
        throw std::runtime_error("module fault while listed");
    if (auto description = registry->describe(fileOrIdentifier))
        results.add(new juce::PluginDescription(*description));
}

juce::String FakeFormat::getNameOfPluginFromIdentifier(const juce::String& fileOrIdentifier)
{
    const auto entry = registry->find(fileOrIdentifier);
    return entry.has_value() ? entry->options.name : fileOrIdentifier;
}

bool FakeFormat::doesPluginStillExist(const juce::PluginDescription& description)
{
    return fileMightContainThisPluginType(description.fileOrIdentifier);
}

void FakeFormat::createPluginInstance(const juce::PluginDescription& description, double initialSampleRate,
                                      int initialBufferSize, PluginCreationCallback callback)
{
    // Only the registry is asked, not the disk, so a registered path can be created even without
    // its bundle folder.
    const auto entry = registry->find(description.fileOrIdentifier);
    if (!entry.has_value())
    {
        callback(nullptr, "No fake plug-in is registered as " + description.fileOrIdentifier);
        return;
    }
    if (entry->failCreation)
    {
        callback(nullptr, entry->creationError);
        return;
    }
    auto options = entry->options;
    // The instance carries the identifier it was requested by; describedAs affects only the listed
    // description.
    options.identifier = description.fileOrIdentifier;
    auto instance = std::make_unique<FakeHostedInstance>(std::move(options));
    instance->setRateAndBufferSizeDetails(initialSampleRate, initialBufferSize);
    registry->creations.fetch_add(1);
    // The hook sees the finished instance before the callback takes ownership of it. The callback
    // runs before this method returns, and failed creations reach neither the hook nor the
    // counter.
    if (registry->onCreated)
        registry->onCreated(*instance);
    callback(std::move(instance), {});
}

} // namespace velkora
