/*
 * Builds saved-state chunks by hand: each is an XML text framed in a small binary container.
 * peerDocuments joins literals with shared fragments, taking the modulation matrix from peerMatrix
 * and a plug-in's saved bytes from peerChildText, and containerChunk then adds the header and the
 * sample data, if there is some. Nothing here parses or checks the result, so a misspelled
 * attribute or a reference to a missing track shows only once a reader loads the chunk.
 */
#pragma once

#include "processor/samples/SampleHash.h"
#include "support/SampleAssetFixtures.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace velkora::fixtures
{

// Saved states as another program would write them from the format's rules, across schema versions:
// attribute order, spacing and the choice of optional attributes are not our writer's, and each one
// exercises what its version introduced. Every one is a document the reader accepts.
struct PeerDocument
{
    juce::String name;
    juce::MemoryBlock chunk; // host form: the container and the sample bytes that follow it
};

// The container around a document's text, followed by the sample bytes.
inline juce::MemoryBlock containerChunk(const juce::String& text, const juce::MemoryBlock& sampleBytes = {})
{
    // Counts UTF-8 bytes, not characters, and leaves out the terminating zero. One "é" in a name
    // makes the text a byte longer than its character count, so a header holding the character
    // count would end the text too early.
    const auto length = static_cast<std::uint32_t>(text.getNumBytesAsUTF8());
    juce::MemoryBlock chunk;
    chunk.append("VC2!", 4);
    // The header holds the length low byte first on every machine: swapIfBigEndian leaves the
    // value alone on a little-endian one and reverses its bytes on a big-endian one. A text of 300
    // bytes, 0x12c, gets the header bytes 2c 01 00 00.
    const std::uint32_t littleEndian = juce::ByteOrder::swapIfBigEndian(length);
    chunk.append(&littleEndian, 4);
    chunk.append(text.toRawUTF8(), length);
    // One zero byte closes the text and is not part of the stored length. The sample bytes
    // therefore begin at offset 4 + 4 + length + 1: after a text of 100 bytes they start at 109.
    // Without samples the chunk ends here.
    chunk.append("\0", 1);
    chunk.append(sampleBytes.getData(), sampleBytes.getSize());
    return chunk;
}

// Routes go in verbatim as child elements, so the caller hands over finished XML with its quotes
// and escapes in place. With no routes the element closes itself; with routes it gets a separate
// closing tag.
inline juce::String peerMatrix(const juce::String& routes = {})
{
    juce::String matrix = "<MODULATION_MATRIX";
    // The zero before the number is part of the literal, which gives source01 to source08 and fits
    // only while the count stays below ten. Just source03 is nonzero, at 2500, so a reader that
    // shifted the values by one would end up with a different matrix.
    for (int i = 1; i <= 8; ++i)
        matrix << " source0" << i << "BasisPoints=\"" << (i == 3 ? 2500 : 0) << "\"";
    return routes.isEmpty() ? matrix + "/>" : matrix + ">" + routes + "</MODULATION_MATRIX>";
}

// Makes a recognisable child state of `size` bytes in the text form of juce::MemoryBlock. That
// form is not standard Base64: it starts with the byte count and a dot, so 40 bytes give a text
// beginning "40.", and fromBase64Encoding is its counterpart.
inline juce::String peerChildText(int size)
{
    juce::MemoryBlock state;
    // Appends the first byte of i as it lies in memory, on a little-endian machine the low one: 0,
    // 1, 2 and so on, starting again at 0 after 255.
    for (int i = 0; i < size; ++i)
        state.append(&i, 1);
    return state.toBase64Encoding();
}

// Returns the documents in ascending schema version, from 20 to 39. They differ in form as well as
// content: v20 writes the track with index 1 ahead of index 0, v24 quotes its attributes with
// apostrophes, and v39 puts line breaks between elements. The randomSeed in v24,
// 18446744073709551615, is the largest unsigned 64-bit number and lies beyond what a signed 64-bit
// parse can hold.
inline std::vector<PeerDocument> peerDocuments()
{
    std::vector<PeerDocument> documents;
    // Shared by v20, v37 and v39, so a change here reaches all three: one parameter with a
    // baseline of 0.5 and a single lock that gives step 3 the value 0.25. Their remaining tracks
    // write an empty PARAMETER_LOCKS element.
    const juce::String locks = "<PARAMETER_LOCKS><PARAMETER id=\"cutoff\" baseline=\"0.5\">"
                               "<LOCK step=\"3\" value=\"0.25\"/></PARAMETER></PARAMETER_LOCKS>";

    // The oldest version: no routing attributes, no outputs, optional step speed, length and cuts left out.
    documents.push_back(
        {"v20 instrument tracks",
         containerChunk("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<VELKORA_DEREVOVAD_STATE schemaVersion=\"20\" trackCount=\"2\" "
                        "outputGainMilliDecibels=\"-3000\" mutedTracks=\"2\" soloedTracks=\"0\" "
                        "selectedScale=\"13\">" +
                        peerMatrix() +
                        "<TRACK index=\"1\" volumeMilliDecibels=\"-1200\" pan=\"-30\" enabledSteps=\"4369\" "
                        "playbackMode=\"reverse\" notePlaybackMode=\"tie\" randomSeed=\"99\" trackNote=\"48\" "
                        "trackLengthBasisPoints=\"5000\" trackVelocity=\"90\" childStateRevision=\"0\">" +
                        locks + "<STEP_OVERRIDES><STEP index=\"4\" note=\"50\"/></STEP_OVERRIDES></TRACK>"
                                "<TRACK index=\"0\" volumeMilliDecibels=\"0\" pan=\"0\" enabledSteps=\"1\" "
                                "playbackMode=\"forward\" notePlaybackMode=\"retrig\" randomSeed=\"1\" "
                                "trackNote=\"60\" trackLengthBasisPoints=\"10000\" trackVelocity=\"100\" "
                                "childStateRevision=\"0\"><PARAMETER_LOCKS/><STEP_OVERRIDES/></TRACK>"
                                "</VELKORA_DEREVOVAD_STATE>")});

    // Pages beyond the first, with step speed, pattern length and cuts now written.
    documents.push_back(
        {"v24 pages",
         containerChunk("<VELKORA_DEREVOVAD_STATE schemaVersion='24' trackCount='1' "
                        "clickGuardMicroseconds='5000' outputGainMilliDecibels='0' mutedTracks='0' "
                        "soloedTracks='1' selectedScale='0' hostUndoRevision='12'>" +
                        peerMatrix() +
                        "<TRACK index='0' volumeMilliDecibels='600' pan='100' enabledSteps='0' "
                        "enabledStepsPage3='4294967295' enabledStepsPage8='2147483648' "
                        "playbackMode='randomFixed' notePlaybackMode='slide' stepSpeed='1/8T' "
                        "patternLength='256' randomSeed='18446744073709551615' trackNote='0' "
                        "trackLengthBasisPoints='2500' trackVelocity='1' trackLowCutHz='200' "
                        "trackHighCutHz='8000' childStateRevision='0'><PARAMETER_LOCKS/>"
                        "<STEP_OVERRIDES><STEP index='200' velocity='7' lowCutHz='300'/></STEP_OVERRIDES>"
                        "</TRACK></VELKORA_DEREVOVAD_STATE>")});

    // A sample track of the first version with embedded samples (no source path, retrig only).
    const auto wav = wavBytes(1, 480, 48000.0, 3);
    // The asset is named by the hash of its own bytes. The same id goes into the track's
    // sampleAsset and the ASSET element, so the reference and the content still agree when the
    // generated wave changes.
    const auto id = sha256Hex(wav.getData(), wav.getSize());
    // The ASSET element has to describe the wave that follows the text. Its bytes attribute is
    // computed from wav, but frames, channels and sampleRateBits are literals, so a different wave
    // from wavBytes needs them changed here too.
    documents.push_back(
        {"v26 sample track",
         containerChunk("<VELKORA_DEREVOVAD_STATE schemaVersion=\"26\" trackCount=\"1\" "
                        "outputGainMilliDecibels=\"-60000\" mutedTracks=\"0\" soloedTracks=\"0\" "
                        "selectedScale=\"192\">" +
                            peerMatrix("<ROUTE id=\"9\" source=\"2\" track=\"0\" amountBasisPoints=\"-5000\" "
                                       "targetKind=\"TRACK\" bypassed=\"0\" destination=\"START\"/>") +
                            "<TRACK index=\"0\" volumeMilliDecibels=\"0\" pan=\"0\" enabledSteps=\"255\" "
                            "playbackMode=\"random\" notePlaybackMode=\"retrig\" stepSpeed=\"1/32\" "
                            "patternLength=\"8\" randomSeed=\"7\" trackNote=\"72\" trackKind=\"SAMPLE\" "
                            "sampleAsset=\"" +
                            id +
                            "\" sampleName=\"snare\" trackStartMillionths=\"250000\" "
                            "trackLengthBasisPoints=\"10000\" trackVelocity=\"127\" trackLowCutHz=\"20\" "
                            "trackHighCutHz=\"20000\" childStateRevision=\"0\"><PARAMETER_LOCKS/>"
                            "<STEP_OVERRIDES/></TRACK><SAMPLE_ASSETS><ASSET id=\"" +
                            id + "\" bytes=\"" + juce::String(static_cast<juce::int64>(wav.getSize())) +
                            "\" frames=\"480\" channels=\"1\" sampleRateBits=\"40e7700000000000\"/>"
                            "</SAMPLE_ASSETS></VELKORA_DEREVOVAD_STATE>",
                        wav)});

    // Routing per track, more than sixteen tracks, muted and soloed flags beyond the root's masks.
    {
        juce::String tracks;
        // Most routing values depend on the index, so that swapped tracks can be told apart. Track
        // 17 comes out with muted 1, soloed 0, audioOutput 1, midiInputChannel 0, volume -1700,
        // pan 8 and seed 1017. The channel runs from 0 to 16 and then wraps, so tracks 0 and 17
        // both have 0.
        for (int i = 0; i < 18; ++i)
            tracks << "<TRACK index=\"" << i << "\" muted=\"" << (i == 17 ? 1 : 0) << "\" soloed=\""
                   << (i == 1 || i == 16 ? 1 : 0) << "\" audioOutput=\"" << (i % 2)
                   << "\" midiInputChannel=\"" << (i % 17) << "\" volumeMilliDecibels=\"" << (-100 * i)
                   << "\" pan=\"" << (i - 9)
                   << "\" enabledSteps=\"3\" playbackMode=\"forward\" notePlaybackMode=\"retrig\" "
                      "stepSpeed=\"1/16\" patternLength=\"16\" randomSeed=\""
                   << (1000 + i)
                   << "\" trackNote=\"60\" trackKind=\"INSTRUMENT\" trackLengthBasisPoints=\"10000\" "
                      "trackVelocity=\"100\" trackLowCutHz=\"20\" trackHighCutHz=\"20000\" "
                      "childStateLineage=\"\" childStateRevision=\"0\"><PARAMETER_LOCKS/><STEP_OVERRIDES/>"
                      "</TRACK>";
        // The root has to agree with the loop above. trackCount is its 18, and soloedTracks 2 has
        // only bit 1 set, for track 1; the solo on track 16 and the mute on track 17 are written
        // on the tracks alone. Odd tracks use audioOutput 1, which the OUTPUT element declares,
        // and the route points at the last track, 17.
        documents.push_back(
            {"v29 eighteen routed tracks",
             containerChunk("<VELKORA_DEREVOVAD_STATE schemaVersion=\"29\" trackCount=\"18\" "
                            "outputGainMilliDecibels=\"-1500\" mutedTracks=\"0\" soloedTracks=\"2\" "
                            "selectedScale=\"25\">" +
                            peerMatrix("<ROUTE id=\"1\" source=\"0\" track=\"17\" amountBasisPoints=\"10000\" "
                                       "targetKind=\"TRACK\" bypassed=\"1\" destination=\"SPEED\"/>") +
                            "<OUTPUTS><OUTPUT index=\"1\"/></OUTPUTS>" + tracks +
                            "</VELKORA_DEREVOVAD_STATE>")});
    }

    // A sample track with fades, length and start sync and a sample playback mode; a source path.
    documents.push_back(
        {"v34 sample track",
         containerChunk("<VELKORA_DEREVOVAD_STATE schemaVersion=\"34\" trackCount=\"1\" "
                        "outputGainMilliDecibels=\"0\" mutedTracks=\"0\" soloedTracks=\"0\" "
                        "selectedScale=\"0\">" +
                            peerMatrix() +
                            "<OUTPUTS/><TRACK index=\"0\" muted=\"0\" soloed=\"0\" audioOutput=\"0\" "
                            "midiInputChannel=\"1\" volumeMilliDecibels=\"0\" pan=\"0\" enabledSteps=\"1\" "
                            "playbackMode=\"forward\" notePlaybackMode=\"oneShot\" stepSpeed=\"1/4\" "
                            "patternLength=\"4\" randomSeed=\"5\" trackNote=\"60\" trackKind=\"SAMPLE\" "
                            "trackLengthSync=\"6/1\" trackLengthSubBasisPoints=\"42\" trackStartSync=\"1/8\" "
                            "samplePlaybackMode=\"loopPingPong\" sampleAsset=\"\" sampleName=\"\" "
                            "sampleSourcePath=\"\" trackStartMillionths=\"0\" trackFadeInBasisPoints=\"100\" "
                            "trackFadeOutBasisPoints=\"9000\" trackLengthBasisPoints=\"7500\" "
                            "trackVelocity=\"64\" trackLowCutHz=\"20\" trackHighCutHz=\"20000\" "
                            "childStateRevision=\"0\"><PARAMETER_LOCKS/><STEP_OVERRIDES>"
                            "<STEP index=\"2\" fadeInBasisPoints=\"500\" samplePlaybackMode=\"gate\"/>"
                            "</STEP_OVERRIDES></TRACK></VELKORA_DEREVOVAD_STATE>")});

    // An instrument track whose long length is converted from the version-37 scale.
    documents.push_back(
        {"v37 instrument length",
         containerChunk("<VELKORA_DEREVOVAD_STATE schemaVersion=\"37\" trackCount=\"1\" "
                        "outputGainMilliDecibels=\"0\" mutedTracks=\"0\" soloedTracks=\"0\" "
                        "selectedScale=\"0\">" +
                        peerMatrix() +
                        "<OUTPUTS/><TRACK index=\"0\" muted=\"0\" soloed=\"0\" audioOutput=\"0\" "
                        "midiInputChannel=\"0\" volumeMilliDecibels=\"0\" pan=\"0\" enabledSteps=\"1\" "
                        "playbackMode=\"forward\" notePlaybackMode=\"slide\" stepSpeed=\"1/16\" "
                        "patternLength=\"32\" randomSeed=\"5\" trackNote=\"60\" trackKind=\"INSTRUMENT\" "
                        "trackLengthSync=\"1/128T\" trackLengthBasisPoints=\"170000\" trackVelocity=\"64\" "
                        "trackProbability=\"50\" trackLowCutHz=\"20\" trackHighCutHz=\"20000\" "
                        "childStateRevision=\"0\">" +
                        locks + "<STEP_OVERRIDES/></TRACK></VELKORA_DEREVOVAD_STATE>")});

    // The newest version: two further outputs with a track on the last one, a saved child with its
    // identity, a hosted route and play mode and play.
    documents.push_back(
        {"v39 outputs and a saved child",
         containerChunk(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<VELKORA_DEREVOVAD_STATE schemaVersion=\"39\" trackCount=\"2\" clickGuardMicroseconds=\"10000\" "
             "outputGainMilliDecibels=\"-6000\" mutedTracks=\"0\" soloedTracks=\"0\" hostUndoRevision=\"3\" "
             "selectedScale=\"40\" playMode=\"1\" play=\"0\">\n  " +
             peerMatrix("<ROUTE id=\"2\" source=\"1\" track=\"1\" amountBasisPoints=\"2500\" targetKind=\"HOSTED\" "
                        "bypassed=\"0\" parameterStableId=\"cutoff\" parameterName=\"Cutoff\" "
                        "pluginFormat=\"VST3\" pluginIdentifier=\"/plugins/Synth.vst3\" "
                        "pluginUniqueId=\"305419896\" pluginDeprecatedUid=\"0\" pluginIsInstrument=\"1\" "
                        "pluginName=\"Synth\" pluginManufacturer=\"Maker\"/>") +
             "\n  <OUTPUTS><OUTPUT index=\"1\"/><OUTPUT index=\"2\"/></OUTPUTS>\n"
             "  <TRACK index=\"0\" muted=\"0\" soloed=\"0\" audioOutput=\"2\" midiInputChannel=\"1\" "
             "volumeMilliDecibels=\"0\" pan=\"0\" enabledSteps=\"5\" playbackMode=\"forward\" "
             "notePlaybackMode=\"retrig\" stepSpeed=\"1/16\" patternLength=\"16\" randomSeed=\"42\" "
             "trackNote=\"60\" trackKind=\"INSTRUMENT\" trackLengthSync=\"free\" trackLengthBasisPoints=\"10000\" "
             "trackVelocity=\"100\" trackProbability=\"100\" trackLowCutHz=\"20\" trackHighCutHz=\"20000\" "
             "childStateLineage=\"\" childStateRevision=\"0\"><PARAMETER_LOCKS/><STEP_OVERRIDES/></TRACK>\n"
             "  <TRACK index=\"1\" muted=\"0\" soloed=\"0\" audioOutput=\"1\" midiInputChannel=\"2\" "
             "volumeMilliDecibels=\"-600\" pan=\"25\" enabledSteps=\"17\" playbackMode=\"forward\" "
             "notePlaybackMode=\"tie\" stepSpeed=\"1/8\" patternLength=\"32\" randomSeed=\"43\" "
             "trackNote=\"36\" trackKind=\"INSTRUMENT\" trackLengthSync=\"1/16\" trackLengthBasisPoints=\"10000\" "
             "trackVelocity=\"100\" trackProbability=\"80\" trackLowCutHz=\"20\" trackHighCutHz=\"20000\" "
             "childStateLineage=\"{6c1f00d2-8a3e-4b5c-9d10-0123456789ab}\" childStateRevision=\"7\">"
             "<PLUGIN name=\"Synth\" format=\"VST3\" category=\"Instrument\" manufacturer=\"Maker\" "
             "version=\"1.2.0\" file=\"/plugins/Synth.vst3\" uniqueId=\"12345678\" isInstrument=\"1\" "
             "fileTime=\"0\" infoUpdateTime=\"0\" numInputs=\"0\" numOutputs=\"2\" isShell=\"0\" "
             "hasARAExtension=\"0\" uid=\"0\"/><CHILD_STATE>" +
             peerChildText(40) + "</CHILD_STATE>" + locks +
             "<STEP_OVERRIDES/></TRACK>\n</VELKORA_DEREVOVAD_STATE>\n")});
    // The v39 document just added describes one plug-in in two places that must stay in step. Its
    // hosted route targets track 1, whose PLUGIN element has the same name, format and file. The
    // unique id is decimal in the route, 305419896, and hexadecimal in PLUGIN, 12345678, yet it is
    // the same number.
    return documents;
}

} // namespace velkora::fixtures
