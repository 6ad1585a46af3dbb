/*
 * Compares plug-in identities in two ways: between two full descriptions, and between a stored
 * route identity and a description, where each listed field must match exactly.
 */
#include "engine/locks/PluginDescriptionMatch.h"

namespace velkora
{

bool isSamePluginDescription(const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    // Format and instrument flag are compared separately, in addition to the framework's own test.
    return a.pluginFormatName == b.pluginFormatName && a.isInstrument == b.isInstrument && a.isDuplicateOf(b);
}

bool identityNamesPlugin(const HostedParameterIdentity& identity, const juce::PluginDescription& description)
{
    return identity.pluginFormat == description.pluginFormatName &&
           identity.pluginIsInstrument == description.isInstrument &&
           identity.pluginIdentifier == description.fileOrIdentifier &&
           identity.pluginUniqueId == description.uniqueId &&
           identity.pluginDeprecatedUid == description.deprecatedUid;
}

} // namespace velkora
