#pragma once

#include "support/FakeHostedInstance.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace velkora
{

// A plug-in format for the hosting tests, named "VST3" like JUCE's own, so the runtime's VST 3 paths
// reach its doubles. It claims identifiers starting "fake:" and the absolute paths of bundle-shaped
// folders (with Contents/x86_64-linux/) a test registered, describes each, and creates
// FakeHostedInstances, or fails creation with or without an error text. Every copy made for a format
// manager shares one Registry, which the test keeps.
class FakeFormat final : public juce::AudioPluginFormat
{
public:
    struct Entry
    {
        FakeHostedInstance::Options options;
        bool failCreation = false;
        juce::String creationError; // reported when creation fails; may be empty
        // What a scan of the identifier names as the plug-in's file or identifier, when not the
        // identifier itself (a bundle whose module lives elsewhere); register that name as well.
        juce::String describedAs;
        // Listing the identifier throws, as a module whose code faults while it is scanned.
        bool throwsWhenListed = false;
    };

    class Registry
    {
    public:
        // Registers an identifier: "fake:..." or the absolute path of a bundle-shaped folder.
        void add(const juce::String& identifier, Entry entry);
        void remove(const juce::String& identifier);
        // The description a scan gives for a registered identifier.
        std::optional<juce::PluginDescription> describe(const juce::String& identifier) const;
        std::optional<Entry> find(const juce::String& identifier) const;

        // Called on the message thread with each instance created, before the host gets it.
        std::function<void(FakeHostedInstance&)> onCreated;

        std::atomic<int> findAllTypesCalls{0};
        std::atomic<int> creations{0};

    private:
        mutable std::mutex mutex;
        std::map<juce::String, Entry> entries;
    };

    explicit FakeFormat(std::shared_ptr<Registry> registryToUse) : registry(std::move(registryToUse)) {}

    static bool isBundleShapedFolder(const juce::File& folder);

    juce::String getName() const override { return "VST3"; }
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType(const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier(const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning(const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist(const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    void createPluginInstance(const juce::PluginDescription& description, double initialSampleRate,
                              int initialBufferSize, PluginCreationCallback callback) override;
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override
    {
        return false;
    }

    std::shared_ptr<Registry> registry;
};

} // namespace velkora
