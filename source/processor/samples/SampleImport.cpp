/*
 * Turns encoded sample bytes into an asset holding those bytes, the decoded audio and a waveform
 * summary. A file is hashed first, and only if no held asset has its id is it read into memory and
 * passed through decodeSample to decodeIdentifiedSample, where the decoding happens. There the
 * order is size, reuse, encoded budget, chunk walk, reader, declared metadata, decoded budget, and
 * only then the large allocations, the decode and the summaries. The budget is only read, so
 * charging it for a new asset is left to the caller.
 */
#include "processor/samples/SampleImport.h"

#include "processor/samples/LargePageAdvice.h"
#include "processor/samples/SampleContainer.h"
#include "processor/samples/SampleHash.h"
#include "processor/samples/SampleViewStream.h"
#include "processor/samples/SampleWaveformSummary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace velkora
{
namespace
{

constexpr int readChunkBytes = 65536;
constexpr int decodeChunkFrames = 16384;

// sizeRefusal and containerRefusal return some of these texts as their verdict and an empty string
// for acceptance, so emptying one would turn its refusal into a pass.
const juce::String fileEmpty = "The sample file is empty.";
const juce::String encodedTooLarge = "The sample exceeds the 128 MiB encoded-size limit.";
const juce::String fileUnreadable = "The sample file could not be read.";
const juce::String fileChanged = "The sample file changed while it was being read.";
const juce::String noEncodedBudget = "The project has no encoded-sample budget remaining.";
const juce::String noMemoryToImport = "There is not enough memory to import this sample.";
const juce::String dataEmpty = "The sample data is empty.";
const juce::String unsupportedFormat = "Only WAV, AIFF and FLAC mono or stereo samples are supported.";
const juce::String badChannelCount = "The sample must be mono or stereo.";
const juce::String badMetadata = "The sample has invalid audio metadata.";
const juce::String tooLong = "The sample exceeds the 10 minute duration limit.";
const juce::String tooManyFrames = "The decoded sample is too large.";
const juce::String decodedTooLarge = "The decoded sample exceeds the 256 MiB limit.";
const juce::String noDecodedBudget = "The project has no decoded-sample budget remaining.";
const juce::String noMemoryToDecode = "There is not enough memory to decode this sample.";
const juce::String decodeFailed = "The sample could not be decoded.";
const juce::String invalidAudio = "The sample contains invalid audio data.";

SampleImportResult failure(const juce::String& message)
{
    return {nullptr, message};
}

// What every decode checks first; empty when the size is acceptable.
juce::String sizeRefusal(const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return dataEmpty;
    // A block of exactly maxEncodedSampleBytes is still accepted.
    if (bytes.getSize() > static_cast<std::size_t>(maxEncodedSampleBytes))
        return encodedTooLarge;
    return {};
}

// What the container declares of its audio, against what the reader made of it; empty when they agree
// and the system can decode it. Only WAV and AIFF are judged: FLAC's own depths (4 to 32 bits) are its
// reader's to scale.
juce::String containerRefusal(const SampleContainer& container, const juce::AudioFormatReader& reader)
{
    if (container.kind == SampleContainer::Kind::other)
        return {};
    const auto bits = container.bitsPerSample;
    const bool widthKnown = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!widthKnown || (container.floatingPoint && bits != 32) ||
        reader.bitsPerSample != bits || reader.usesFloatingPointData != container.floatingPoint ||
        reader.numChannels != container.channels)
        return badMetadata;

    // The uint32 product cannot wrap: the caller has already limited the reader's channels to 1 or
    // 2, and the check above made the container's count equal to it. Stereo at 24 bits gives 2 * 3
    // = 6 bytes.
    const std::uint64_t frameBytes = container.channels * (bits / 8);
    if (container.kind == SampleContainer::Kind::wave)
    {
        // Both declared figures must match exactly: 6-byte frames at 44100 Hz need a byteRate of
        // 264600. The product is taken in 64 bits so that a huge declared rate cannot wrap round
        // to a matching value.
        if (container.blockAlign != frameBytes ||
            container.byteRate != frameBytes * static_cast<std::uint64_t>(container.sampleRate))
            return badMetadata;
    }
    else if (static_cast<std::uint64_t>(container.declaredFrames) * frameBytes > container.audioBytes)
    {
        return decodeFailed; // the frames it declares lie past its audio
    }
    return {};
}

} // namespace

// A function-local static is built on the first call, so the text is ready even for a caller that
// runs during static initialisation.
const juce::String& sampleFileMissingMessage()
{
    static const juce::String message = "The sample file does not exist.";
    return message;
}

std::shared_ptr<const SampleAsset> findReusableAsset(const juce::String& id, const SampleImportBudget& budget)
{
    // lock() takes a share of the asset before its id is read, so it cannot be destroyed between
    // the comparison and the return. Expired entries are passed over.
    for (const auto& weak : budget.reusableAssets)
        if (auto asset = weak.lock(); asset != nullptr && asset->id == id)
            return asset;
    return nullptr;
}

// Reads the file twice: once in blocks for its id, and again into memory only when no held asset
// has that id. A sample the project already holds thus costs neither a block of the file's size
// nor any budget.
SampleImportResult readSampleFile(const juce::File& file, const SampleImportBudget& budget)
{
    if (!file.existsAsFile())
        return failure(sampleFileMissingMessage());

    // This one size is the reference for both passes; each compares the stream's length, its final
    // position and the file's size against it.
    const std::int64_t size = file.getSize();
    if (size < 1)
        return failure(fileEmpty);
    if (size > maxEncodedSampleBytes)
        return failure(encodedTooLarge);

    juce::String id;
    {
        juce::FileInputStream stream(file);
        if (stream.failedToOpen() || stream.getTotalLength() != size)
            return failure(fileUnreadable);

        // Read in blocks: the file is never held whole for its identity.
        Sha256Digest digest;
        juce::HeapBlock<char> block(readChunkBytes);
        for (std::int64_t done = 0; done < size;)
        {
            const auto want = static_cast<int>(std::min<std::int64_t>(readChunkBytes, size - done));
            const int got = stream.read(block.get(), want);
            if (got < 1)
                break; // the checks below see the short file
            digest.update(block.get(), static_cast<std::size_t>(got));
            done += got;
        }
        id = digest.finishHex();

        // A file cut short ends the loop early and leaves the position below size; one that grew
        // or shrank shows in the lengths. The digest of a partial read is therefore never used.
        if (stream.getStatus().failed() || stream.getPosition() != size || stream.getTotalLength() != size ||
            file.getSize() != size)
            return failure(fileChanged);
    }

    // Reuse is tried before the budget, so a sample already held can be taken even when the budget
    // is zero.
    if (auto held = findReusableAsset(id, budget))
        return {held, {}};

    if (budget.encodedBudget < static_cast<std::uint64_t>(size))
        return failure(noEncodedBudget);

    juce::MemoryBlock block;
    try
    {
        juce::FileInputStream stream(file);
        if (stream.failedToOpen() || stream.getTotalLength() != size)
            return failure(fileUnreadable);

        block.setSize(static_cast<size_t>(size));
        adviseLargePages(block.getData(), block.getSize());
        auto* dest = static_cast<char*>(block.getData());
        for (std::int64_t done = 0; done < size;)
        {
            const auto want = static_cast<int>(std::min<std::int64_t>(readChunkBytes, size - done));
            const int got = stream.read(dest + done, want);
            // Unlike the first pass, a short read returns at once, since the rest of the block
            // would hold no file data.
            if (got < 1)
                return failure(fileUnreadable);
            done += got;
        }

        if (stream.getStatus().failed() || stream.getPosition() != size || stream.getTotalLength() != size ||
            file.getSize() != size)
            return failure(fileUnreadable);
    }
    catch (const std::bad_alloc&)
    {
        return failure(noMemoryToImport);
    }

    // The id of the first pass is not passed on. decodeSample hashes the bytes just read, so the
    // asset's id fits its own content even if the file was rewritten at the same length between
    // the passes.
    return decodeSample(std::move(block), file.getFileName(), budget);
}

IdentifiedSampleBytes copyAndIdentify(const void* data, std::size_t size)
{
    // Each piece is hashed while it is still in the cache that the copy brought it into: the bytes cross
    // main memory once for both.
    constexpr std::size_t pieceBytes = 128 * 1024;
    IdentifiedSampleBytes copy;
    copy.bytes.setSize(size, false);
    adviseLargePages(copy.bytes.getData(), size);
    Sha256Digest digest;
    const auto* in = static_cast<const char*>(data);
    auto* out = static_cast<char*>(copy.bytes.getData());
    for (std::size_t done = 0; done < size;)
    {
        // The last piece takes what is left: 300000 bytes go as 131072, 131072 and 37856. With
        // size 0 the loop does not run and the id is the digest of no bytes.
        const auto piece = std::min(pieceBytes, size - done);
        std::memcpy(out + done, in + done, piece);
        // The copy is hashed, not the source, so the id describes the bytes that are returned.
        digest.update(out + done, piece);
        done += piece;
    }
    copy.id = digest.finishHex();
    return copy;
}

SampleImportResult decodeSample(juce::MemoryBlock&& bytes, const juce::String& name,
                                const SampleImportBudget& budget)
{
    // The size is judged before hashing so that no time goes into an oversized block.
    // decodeIdentifiedSample checks it again because it can be called directly.
    if (const auto refusal = sizeRefusal(bytes); refusal.isNotEmpty())
        return failure(refusal);
    const juce::String id = sha256Hex(bytes.getData(), bytes.getSize());
    return decodeIdentifiedSample(std::move(bytes), id, name, budget);
}

SampleImportResult decodeIdentifiedSample(juce::MemoryBlock&& bytes, const juce::String& id,
                                          const juce::String& name, const SampleImportBudget& budget)
{
    // Takes the block over at once: the caller's bytes are given up even when the import is then
    // refused.
    juce::MemoryBlock encoded(std::move(bytes));
    if (const auto refusal = sizeRefusal(encoded); refusal.isNotEmpty())
        return failure(refusal);
    const auto byteCount = static_cast<std::uint64_t>(encoded.getSize());

    // A held asset comes back with the name it already has; the name passed in is not applied to
    // it.
    if (auto held = findReusableAsset(id, budget))
        return {held, {}};

    if (budget.encodedBudget < byteCount)
        return failure(noEncodedBudget);

    std::shared_ptr<SampleAsset> asset;
    // Declared outside the scope below, which ends the reader and its stream before encoded, whose
    // memory they work on, is moved into the asset.
    std::shared_ptr<SampleWaveform> waveform;
    {
        // The chunk walk comes before any reader: the readers trust every length a file declares.
        const auto* encodedData = static_cast<const std::uint8_t*>(encoded.getData());
        const auto container = inspectSampleContainer(encodedData, encoded.getSize());
        if (!container.intact)
            return failure(decodeFailed);
        if (container.kind != SampleContainer::Kind::other && !container.supportedEncoding)
            return failure(unsupportedFormat);

        std::unique_ptr<juce::AudioFormatReader> reader;
        // A borrowed pointer: the reader owns the stream. If no reader is made the stream is
        // already gone, so the null check on reader must come before any use of this.
        SampleViewStream* stream = nullptr;
        try
        {
            juce::AudioFormatManager formats;
            // The manager owns the formats and is destroyed at the end of the try block; the
            // reader lives on without it.
            formats.registerFormat(new juce::WavAudioFormat(), true);
            formats.registerFormat(new juce::AiffAudioFormat(), false);
            formats.registerFormat(new juce::FlacAudioFormat(), false);

            auto owned = std::make_unique<SampleViewStream>(encodedData, encoded.getSize(), container);
            stream = owned.get();
            reader.reset(formats.createReaderFor(std::move(owned)));
        }
        catch (const std::bad_alloc&)
        {
            return failure(noMemoryToImport);
        }

        if (reader == nullptr)
            return failure(unsupportedFormat);
        const auto formatName = reader->getFormatName();
        if (formatName != "WAV file" && formatName != "AIFF file" && formatName != "FLAC file")
            return failure(unsupportedFormat);

        const auto channels = static_cast<int>(reader->numChannels);
        if (channels < 1 || channels > 2)
            return failure(badChannelCount);
        if (const auto refusal = containerRefusal(container, *reader); refusal.isNotEmpty())
            return failure(refusal);

        const double sampleRate = reader->sampleRate;
        const std::int64_t frames = reader->lengthInSamples;
        // The finite check must precede the duration check: any comparison with NaN is false, so a
        // NaN rate would pass as short enough.
        if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || frames < 1)
            return failure(badMetadata);
        // At 44100 Hz the limit is 26460000 frames, and exactly that many are accepted.
        if (static_cast<double>(frames) > sampleRate * maxSampleSeconds)
            return failure(tooLong);
        if (frames > std::numeric_limits<std::int32_t>::max())
            return failure(tooManyFrames);

        // Worked out in 64 bits, from at most 2 channels and an int32 frame count. Ten minutes of
        // 48 kHz stereo is 28800000 * 2 * 4 = 230400000 bytes and fits; the same at 96 kHz does
        // not.
        const std::uint64_t decodedBytes =
            static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(frames) * sizeof(float);
        if (decodedBytes > maxDecodedSampleBytes)
            return failure(decodedTooLarge);
        if (budget.decodedBudget < decodedBytes)
            return failure(noDecodedBudget);

        const int frameCount = static_cast<int>(frames);
        // Never more points than frames, and at least one, since an empty sample was refused
        // above.
        const int overviewPoints = std::min(frameCount, SampleWaveform::maxOverviewPoints);
        const int detailPoints = std::min(frameCount, SampleWaveform::maxDetailPoints);
        try
        {
            asset = std::make_shared<SampleAsset>();
            waveform = std::make_shared<SampleWaveform>();
            // setSize leaves the samples uninitialised; the decode loop must fill every frame or
            // fail.
            asset->audio.setSize(channels, frameCount);
            // The channels lie one after the other in one block.
            adviseLargePages(asset->audio.getWritePointer(0), static_cast<std::size_t>(channels) *
                                                                  static_cast<std::size_t>(frameCount) *
                                                                  sizeof(float));
            for (int c = 0; c < channels; ++c)
                waveform->detail[static_cast<size_t>(c)].resize(static_cast<size_t>(detailPoints));
        }
        catch (const std::bad_alloc&)
        {
            return failure(noMemoryToDecode);
        }

        stream->startDecoding();
        const bool readsAhead = formatName == "FLAC file";
        // 40000 frames are read as 16384, 16384 and 7232. The decoded-size limit keeps frameCount
        // far enough below the int maximum that offset cannot overflow on its last step.
        for (int offset = 0; offset < frameCount; offset += decodeChunkFrames)
        {
            const int count = std::min(decodeChunkFrames, frameCount - offset);
            // A successful read is not enough: the stream is also asked after each chunk, and
            // trouble from either drops the partly filled asset.
            if (!reader->read(&asset->audio, offset, count, offset, true, true) ||
                stream->missedData(readsAhead))
                return failure(decodeFailed);
        }

        for (int c = 0; c < channels; ++c)
        {
            const float* data = asset->audio.getReadPointer(c);
            // Overview and detail are each made from the full decoded channel, not one from the
            // other, and a false from either refuses the sample.
            if (!summariseChannel(data, frameCount, waveform->overview[static_cast<size_t>(c)].data(),
                                  overviewPoints) ||
                !summariseChannel(data, frameCount, waveform->detail[static_cast<size_t>(c)].data(),
                                  detailPoints))
                return failure(invalidAudio);
        }

        waveform->id = id;
        waveform->frames = frameCount;
        waveform->sampleRate = sampleRate;
        // Says how many entries of overview and detail hold points: for a mono sample the second
        // one is left unfilled.
        waveform->channels = channels;
        waveform->overviewPoints = overviewPoints;
        waveform->detailPoints = detailPoints;
        asset->sampleRate = sampleRate;
    }

    asset->id = id;
    asset->name = name.isEmpty() ? juce::String("Sample") : name;
    // The last use of encoded, which is empty from here on; the asset now owns the bytes.
    asset->encodedBytes = std::move(encoded);
    asset->waveform = std::move(waveform);
    // The result holds the asset as const, so every field has to be set before this point.
    return {std::move(asset), {}};
}

} // namespace velkora
