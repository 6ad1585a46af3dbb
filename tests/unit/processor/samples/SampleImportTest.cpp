/*
 * Tests the import of sample files, from encoded bytes to a decoded asset with its id and
 * waveform. Test audio comes from one formula, is encoded by JUCE or written chunk by chunk, and
 * goes in through readSampleFile for files or decodeSample for memory. The tests then compare the
 * asset with the formula, or the refusal with its exact message. Size, duration and budget limits
 * are probed at the boundary and one step past it, which also fixes the order in which the checks
 * run. The later tests feed in handwritten containers, broken ones to be refused and unusual ones
 * to be read.
 */
#include "processor/samples/SampleImport.h"
#include "support/HandWrittenSampleFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace velkora;

namespace
{

// ogg is here only to produce a file that the importer must refuse. The enumerators are printed as
// numbers in some traces: wav is 0, aiff 1, flac 2.
enum class Format
{
    wav,
    aiff,
    flac,
    ogg
};

std::unique_ptr<juce::AudioFormat> makeFormat(Format format)
{
    switch (format)
    {
    case Format::wav:
        return std::make_unique<juce::WavAudioFormat>();
    case Format::aiff:
        return std::make_unique<juce::AiffAudioFormat>();
    case Format::flac:
        return std::make_unique<juce::FlacAudioFormat>();
    case Format::ogg:
        return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new format is left out.
    return nullptr;
}

// A deterministic test signal that differs per channel and stays inside (-1, 1).
float signal(int channel, int frame)
{
    // The second channel has double the frequency and starts at 0.8 * sin(1), about 0.67, where
    // the first starts at 0, so swapped channels show at once. Tests call this again to get the
    // expected samples instead of keeping the buffer.
    return 0.8f * std::sin(0.0123f * static_cast<float>(frame) * static_cast<float>(channel + 1) +
                           static_cast<float>(channel));
}

juce::AudioBuffer<float> makeSignal(int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, signal(c, i));
    return buffer;
}

// Encodes into memory. The writer owns the stream, and the stream writes into the local block, so
// the writer has to be destroyed before the block is returned.
juce::MemoryBlock encode(Format format, const juce::AudioBuffer<float>& audio, int bits, double rate)
{
    juce::MemoryBlock block;
    auto audioFormat = makeFormat(format);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        audioFormat->createWriterFor(new juce::MemoryOutputStream(block, false), rate,
                                     static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    // An empty block stands for a combination the format cannot write; callers that depend on the
    // result assert a size above zero.
    if (writer == nullptr)
        return {};
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    writer.reset(); // finishes the header
    return block;
}

juce::MemoryBlock encodeSignal(Format format, int channels, int bits, double rate, int frames)
{
    return encode(format, makeSignal(channels, frames), bits, rate);
}

// Uses JUCE's digest, so the expected id does not come from the code under test.
juce::String sha256Hex(const juce::MemoryBlock& block)
{
    return juce::SHA256(block.getData(), block.getSize()).toHexString();
}

// Rewrites the byte count of a WAV file's "data" chunk (and the RIFF size), and makes the file that long
// (silent), unless asked to leave it as a short file that declares audio it lacks.
void setWavDataSize(juce::MemoryBlock& wav, std::uint32_t dataBytes, bool fill = true)
{
    // This pointer is good only until the block is resized, so both size fields are patched before
    // setSize, which may move the memory.
    auto* bytes = static_cast<char*>(wav.getData());
    const auto text = juce::String::fromUTF8(bytes, 4);
    ASSERT_EQ(text, "RIFF");
    // Starts behind "RIFF", its size and "WAVE", and looks at each byte offset instead of walking
    // the chunks. The bound keeps the id and its size field inside the block.
    for (size_t i = 12; i + 8 <= wav.getSize(); ++i)
        if (std::memcmp(bytes + i, "data", 4) == 0)
        {
            const auto le = juce::ByteOrder::swapIfBigEndian(dataBytes);
            std::memcpy(bytes + i + 4, &le, 4);
            // The RIFF size leaves out its own 8 header bytes: the file is i + 8 + dataBytes long,
            // so the field is i + dataBytes.
            const auto riff = juce::ByteOrder::swapIfBigEndian(static_cast<std::uint32_t>(i + dataBytes));
            std::memcpy(bytes + 4, &riff, 4);
            if (fill)
                wav.setSize(i + 8 + dataBytes, true);
            return;
        }
    FAIL() << "no data chunk";
}

// Gives each test a folder of its own with a random name, deleted with its contents afterwards.
class SampleImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory)
                .getChildFile("sample-import-test-" + juce::String::toHexString(juce::Random().nextInt64()));
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Writing to a name already in use replaces the content, which the budget test relies on when
    // it writes "b.wav" once per case.
    juce::File writeFile(const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile(name);
        // replaceWithData deletes the file when given no bytes.
        EXPECT_TRUE(bytes.isEmpty() ? file.create().wasOk()
                                    : file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File folder;
};

} // namespace

TEST_F(SampleImportTest, ReadsSupportedFilesCompletely)
{
    struct Case
    {
        Format format;
        const char* extension;
        int channels;
        int bits;
        double rate;
        int frames;
    };
    // Frame counts include a single frame and both 16384 and 16385, so short files and lengths
    // around a power of two are covered along with plain ones.
    const Case cases[] = {
        {Format::wav, "wav", 1, 8, 22050.0, 1},         {Format::wav, "wav", 2, 16, 44100.0, 1000},
        {Format::wav, "wav", 1, 24, 48000.0, 40000},    {Format::wav, "wav", 2, 32, 96000.0, 16385},
        {Format::aiff, "aiff", 1, 8, 8000.0, 3},        {Format::aiff, "aif", 2, 16, 44100.0, 16384},
        {Format::aiff, "aiff", 2, 24, 192000.0, 33000}, {Format::flac, "flac", 1, 16, 44100.0, 20000},
        {Format::flac, "flac", 2, 24, 48000.0, 50001},  {Format::flac, "flac", 2, 16, 32000.0, 7},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.extension) + " ch " + juce::String(c.channels) + " bits " +
                     juce::String(c.bits) + " frames " + juce::String(c.frames));
        const auto bytes = encodeSignal(c.format, c.channels, c.bits, c.rate, c.frames);
        ASSERT_GT(bytes.getSize(), 0u);
        const auto name = "kick " + juce::String(c.bits) + "." + c.extension;
        const auto result = readSampleFile(writeFile(name, bytes), {});

        ASSERT_TRUE(result.message.isEmpty()) << result.message;
        // Fatal, because the next line dereferences the asset.
        ASSERT_NE(result.asset, nullptr);
        const auto& asset = *result.asset;
        EXPECT_EQ(asset.id, sha256Hex(bytes));
        EXPECT_EQ(asset.id.length(), 64);
        EXPECT_TRUE(asset.id.containsOnly("0123456789abcdef"));
        EXPECT_EQ(asset.name, name);
        EXPECT_EQ(asset.encodedBytes, bytes);
        EXPECT_EQ(asset.getNumChannels(), c.channels);
        EXPECT_EQ(asset.getNumFrames(), c.frames);
        EXPECT_EQ(asset.sampleRate, c.rate);

        // One quantisation step of the written depth (32-bit WAV is float and exact).
        const float tolerance = 1.01f * std::ldexp(1.0f, 1 - c.bits);
        // Only the largest error is kept, so a broken decoder gives one failure per case and not
        // one per sample.
        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                worst = std::max(worst, std::abs(asset.audio.getSample(ch, i) - signal(ch, i)));
        EXPECT_LE(worst, tolerance);

        // The waveform carries its own id, length, channels and rate, which have to match those of
        // the asset it belongs to.
        ASSERT_NE(asset.waveform, nullptr);
        EXPECT_EQ(asset.waveform->id, asset.id);
        EXPECT_EQ(asset.waveform->frames, c.frames);
        EXPECT_EQ(asset.waveform->channels, c.channels);
        EXPECT_EQ(asset.waveform->sampleRate, c.rate);
    }
}

TEST_F(SampleImportTest, RefusesFilesWithTheMessageForTheUser)
{
    juce::MemoryBlock threeChannels = encodeSignal(Format::wav, 3, 16, 44100.0, 100);
    ASSERT_GT(threeChannels.getSize(), 0u);
    // Written below under the name "loop.wav", so the refusal must come from the content and not
    // from the extension.
    juce::MemoryBlock ogg = encodeSignal(Format::ogg, 2, 16, 44100.0, 44100);
    ASSERT_GT(ogg.getSize(), 0u);

    juce::MemoryBlock garbage(4096);
    juce::Random random(7);
    random.fillBitsRandomly(garbage.getData(), garbage.getSize());

    juce::MemoryBlock headerOnly = encodeSignal(Format::wav, 1, 16, 44100.0, 0);

    juce::AudioBuffer<float> nan = makeSignal(2, 500);
    // The bad values sit in the second channel and in the very last frame. A check of the first
    // channel alone, or one that stops a frame early, would miss them.
    nan.setSample(1, 321, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> inf = makeSignal(1, 500);
    inf.setSample(0, 499, std::numeric_limits<float>::infinity());

    // 10 minutes at 1000 Hz: the limit is a duration, whatever the rate.
    juce::MemoryBlock tenMinutes = encode(Format::wav, juce::AudioBuffer<float>(1, 600000), 8, 1000.0);
    juce::MemoryBlock overTenMinutes = encode(Format::wav, juce::AudioBuffer<float>(1, 600001), 8, 1000.0);

    // A stereo 8-bit file (64 MiB) of one frame more than 256 MiB of floats.
    juce::MemoryBlock overDecodedLimit = encodeSignal(Format::wav, 2, 8, 192000.0, 10);
    setWavDataSize(overDecodedLimit, 33554433u * 2u);
    // 2^31 frames of 8-bit mono at 4 MHz declared by a tiny file: refused as cut off before its frame
    // count is looked at (a complete one would be over the encoded-size limit).
    juce::MemoryBlock tooManyFrames = encodeSignal(Format::wav, 1, 8, 4000000.0, 10);
    setWavDataSize(tooManyFrames, 2147483648u, false);

    struct Case
    {
        const char* label;
        juce::File file;
        const char* message;
    };
    // The files are written while the table is built, so all of them exist before the first is
    // read.
    const Case cases[] = {
        {"missing", folder.getChildFile("nothing.wav"), "The sample file does not exist."},
        {"folder", folder, "The sample file does not exist."},
        {"empty", writeFile("empty.wav", {}), "The sample file is empty."},
        {"ogg", writeFile("loop.wav", ogg), "Only WAV, AIFF and FLAC mono or stereo samples are supported."},
        {"garbage", writeFile("noise.flac", garbage),
         "Only WAV, AIFF and FLAC mono or stereo samples are supported."},
        {"3 channels", writeFile("lcr.wav", threeChannels), "The sample must be mono or stereo."},
        {"no frames", writeFile("header.wav", headerOnly), "The sample has invalid audio metadata."},
        {"nan", writeFile("nan.wav", encode(Format::wav, nan, 32, 44100.0)),
         "The sample contains invalid audio data."},
        {"inf", writeFile("inf.wav", encode(Format::wav, inf, 32, 44100.0)),
         "The sample contains invalid audio data."},
        {"10 minutes + 1 frame", writeFile("long.wav", overTenMinutes),
         "The sample exceeds the 10 minute duration limit."},
        {"256 MiB + 1 frame", writeFile("big.wav", overDecodedLimit),
         "The decoded sample exceeds the 256 MiB limit."},
        {"2^31 frames", writeFile("huge.wav", tooManyFrames), "The sample could not be decoded."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto result = readSampleFile(c.file, {});
        EXPECT_EQ(result.asset, nullptr);
        EXPECT_EQ(result.message, juce::String(c.message));
    }

    // 600000 frames at 1000 Hz are exactly 600 seconds: the limit itself is still accepted, and
    // one frame more is refused above.
    const auto exactlyTenMinutes = readSampleFile(writeFile("ten.wav", tenMinutes), {});
    EXPECT_TRUE(exactlyTenMinutes.message.isEmpty()) << exactlyTenMinutes.message;
    ASSERT_NE(exactlyTenMinutes.asset, nullptr);
    EXPECT_EQ(exactlyTenMinutes.asset->getNumFrames(), 600000);
}

TEST_F(SampleImportTest, RefusesAudioCutOffBeforeItsDeclaredEnd)
{
    struct Case
    {
        Format format;
        int channels;
        int bits;
        int frames;
        // Bytes taken off the end of the encoded file, from a single one up to thousands.
        size_t cut;
    };
    const Case cases[] = {
        {Format::wav, 1, 16, 1000, 1},    {Format::wav, 2, 24, 40000, 5000},  {Format::wav, 2, 32, 16385, 8},
        {Format::aiff, 1, 8, 1000, 1},    {Format::aiff, 2, 16, 50000, 100},  {Format::flac, 1, 16, 4096, 1},
        {Format::flac, 2, 24, 100000, 7}, {Format::flac, 2, 16, 50000, 5000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(static_cast<int>(c.format)) + " frames " + juce::String(c.frames) +
                     " cut " + juce::String(static_cast<int>(c.cut)));
        auto bytes = encodeSignal(c.format, c.channels, c.bits, 44100.0, c.frames);
        // The uncut bytes are decoded first, so that the refusal below can only come from the cut.
        // A copy is passed because the original is still to be shortened.
        const auto complete = decodeSample(juce::MemoryBlock(bytes), "whole", {});
        EXPECT_NE(complete.asset, nullptr) << complete.message;

        // Shrinking keeps the start of the block, so the header still declares the full length.
        bytes.setSize(bytes.getSize() - c.cut);
        const auto cutOff = decodeSample(std::move(bytes), "cut", {});
        EXPECT_EQ(cutOff.asset, nullptr);
        EXPECT_EQ(cutOff.message, "The sample could not be decoded.");
    }
}

TEST_F(SampleImportTest, EncodedSizeLimitIsExactly128MiB)
{
    namespace fs = std::filesystem;
    const auto atLimit = folder.getChildFile("limit.wav");
    const auto overLimit = folder.getChildFile("over.wav");
    ASSERT_TRUE(atLimit.create().wasOk());
    ASSERT_TRUE(overLimit.create().wasOk());
    // Sparse files: only the size matters for this check.
    fs::resize_file(atLimit.getFullPathName().toStdString(), 134217728);
    fs::resize_file(overLimit.getFullPathName().toStdString(), 134217729);

    SampleImportBudget noRoom;
    // One byte less than the file. The budget message shows that a file of exactly 134217728 bytes
    // got past the size limit, and that the budget is tested before the content, which is only
    // zeros, is judged.
    noRoom.encodedBudget = 134217727;
    EXPECT_EQ(readSampleFile(atLimit, noRoom).message, "The project has no encoded-sample budget remaining.");
    EXPECT_EQ(readSampleFile(overLimit, {}).message, "The sample exceeds the 128 MiB encoded-size limit.");

    // Goes in through memory, where no file size is at hand, and must meet the same limit.
    juce::MemoryBlock overBlock(134217729);
    const auto decoded = decodeSample(std::move(overBlock), {}, {});
    EXPECT_EQ(decoded.asset, nullptr);
    EXPECT_EQ(decoded.message, "The sample exceeds the 128 MiB encoded-size limit.");
    EXPECT_EQ(decodeSample({}, "x", {}).message, "The sample data is empty.");
}

TEST_F(SampleImportTest, DecodedLimitAndBudgetsAreCheckedBeforeDecoding)
{
    // Exactly 256 MiB of floats (a 64 MiB file): passes the limit and reaches the budget check.
    juce::MemoryBlock atDecodedLimit = encodeSignal(Format::wav, 2, 8, 192000.0, 10);
    setWavDataSize(atDecodedLimit, 33554432u * 2u);
    // 33554432 frames of two floats are 268,435,456 bytes, one more than this budget. A limit that
    // excluded its own value would give the other message.
    SampleImportBudget almost;
    almost.decodedBudget = 268435455;
    EXPECT_EQ(decodeSample(std::move(atDecodedLimit), "x", almost).message,
              "The project has no decoded-sample budget remaining.");

    const auto bytes = encodeSignal(Format::wav, 2, 16, 44100.0, 1000); // 8000 decoded bytes
    struct Case
    {
        std::uint64_t encodedBudget;
        std::uint64_t decodedBudget;
        const char* message;
    };
    // A budget is inclusive: exactly 8000 decoded bytes pass and 7999 do not. With both at zero
    // the encoded budget is reported, so it is tested first.
    const Case cases[] = {
        {bytes.getSize() - 1, 8000, "The project has no encoded-sample budget remaining."},
        {bytes.getSize(), 7999, "The project has no decoded-sample budget remaining."},
        {bytes.getSize(), 8000, ""},
        {0, 0, "The project has no encoded-sample budget remaining."},
    };
    for (const auto& c : cases)
    {
        SampleImportBudget budget;
        budget.encodedBudget = c.encodedBudget;
        budget.decodedBudget = c.decodedBudget;
        const auto fromBytes = decodeSample(juce::MemoryBlock(bytes), "x", budget);
        const auto fromFile = readSampleFile(writeFile("b.wav", bytes), budget);
        // Both ways in must give the same answer, and an asset must be present exactly when the
        // message is empty.
        for (const auto* result : {&fromBytes, &fromFile})
        {
            EXPECT_EQ(result->message, juce::String(c.message));
            EXPECT_EQ(result->asset == nullptr, !juce::String(c.message).isEmpty());
        }
    }
}

TEST_F(SampleImportTest, HeldAssetWithTheSameBytesIsReusedBeforeAnyBudgetTest)
{
    const auto bytes = encodeSignal(Format::flac, 2, 16, 44100.0, 3000);
    const auto first = readSampleFile(writeFile("snare.flac", bytes), {});
    ASSERT_NE(first.asset, nullptr);
    const auto other = decodeSample(encodeSignal(Format::wav, 1, 16, 44100.0, 10), "other", {});
    ASSERT_NE(other.asset, nullptr);

    std::weak_ptr<const SampleAsset> expired;
    {
        // Decoded without any reusable assets, so this is an object of its own and not
        // first.asset. It dies at the end of the block, which leaves expired pointing at nothing.
        auto gone = decodeSample(juce::MemoryBlock(bytes), "gone", {}).asset;
        ASSERT_NE(gone, nullptr);
        expired = gone;
    }

    // With both budgets at zero nothing new could be imported, so a success below can only come
    // from reuse.
    SampleImportBudget budget;
    budget.encodedBudget = 0;
    budget.decodedBudget = 0;
    // The match is last, so the search has to get past a dead pointer and an asset with another
    // id.
    budget.reusableAssets = {expired, other.asset, first.asset};

    const auto viaFile = readSampleFile(writeFile("renamed copy.flac", bytes), budget);
    EXPECT_TRUE(viaFile.message.isEmpty());
    EXPECT_EQ(viaFile.asset, first.asset);
    // The held asset comes back unchanged: it keeps its first name although the file is now called
    // "renamed copy.flac".
    EXPECT_EQ(viaFile.asset->name, "snare.flac");

    const auto viaBytes = decodeSample(juce::MemoryBlock(bytes), "Sample", budget);
    EXPECT_EQ(viaBytes.asset, first.asset);

    EXPECT_EQ(findReusableAsset(first.asset->id, budget), first.asset);
    EXPECT_EQ(findReusableAsset(juce::String::repeatedString("0", 64), budget), nullptr);

    // Without the held asset the same file is refused by the empty budget.
    budget.reusableAssets = {expired, other.asset};
    EXPECT_EQ(readSampleFile(writeFile("again.flac", bytes), budget).message,
              "The project has no encoded-sample budget remaining.");
}

TEST_F(SampleImportTest, WaveformSummarisesEveryFrameOfItsPoint)
{
    struct Case
    {
        int channels;
        int frames;
    };
    // The overview holds at most 2048 points and the detail 131072. The lengths fall below both,
    // one frame over each, and well beyond, so points of one frame and of several both occur.
    const Case cases[] = {{1, 1}, {2, 1000}, {1, 2049}, {2, 5000}, {1, 131073}, {2, 300001}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("frames " + juce::String(c.frames));
        const auto audio = makeSignal(c.channels, c.frames);
        // 32-bit float audio comes back exact, so the ranges can be compared with the source
        // without a tolerance. The empty name is replaced by "Sample".
        const auto result = decodeSample(encode(Format::wav, audio, 32, 44100.0), {}, {});
        ASSERT_NE(result.asset, nullptr) << result.message;
        EXPECT_EQ(result.asset->name, "Sample");
        const auto& w = *result.asset->waveform;
        EXPECT_EQ(w.overviewPoints, std::min(c.frames, 2048));
        EXPECT_EQ(w.detailPoints, std::min(c.frames, 131072));

        // Point k covers frames ceil(k F / P) .. ceil((k + 1) F / P) - 1.
        const auto expectRange = [&](int ch, int points, int k, SampleWaveform::Range got)
        {
            // 64-bit, because 131071 * 300001 is far beyond the range of int.
            const auto f = static_cast<std::int64_t>(c.frames);
            const auto first = (k * f + points - 1) / points;
            const auto end = ((k + 1) * f + points - 1) / points;
            // Start values that the first frame replaces, whatever its level.
            float lo = std::numeric_limits<float>::max();
            float hi = std::numeric_limits<float>::lowest();
            for (auto j = first; j < end; ++j)
            {
                lo = std::min(lo, audio.getSample(ch, static_cast<int>(j)));
                hi = std::max(hi, audio.getSample(ch, static_cast<int>(j)));
            }
            // Holds because there are no more points than frames; an empty range would otherwise
            // be compared with the start values.
            ASSERT_LT(first, end) << "empty point " << k;
            EXPECT_EQ(got.minimum, lo);
            EXPECT_EQ(got.maximum, hi);
        };
        // Runs over both channels even for mono, where the second must have no detail and an
        // overview of zeros.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& detail = w.detail[static_cast<size_t>(ch)];
            if (ch >= c.channels)
            {
                EXPECT_TRUE(detail.empty());
                for (const auto& r : w.overview[1])
                    EXPECT_TRUE(r.minimum == 0.0f && r.maximum == 0.0f);
                continue;
            }
            ASSERT_EQ(detail.size(), static_cast<size_t>(w.detailPoints));
            for (int k = 0; k < w.overviewPoints; ++k)
                expectRange(ch, w.overviewPoints, k,
                            w.overview[static_cast<size_t>(ch)][static_cast<size_t>(k)]);
            // The overview array has a fixed size, so a sample shorter than 2048 frames leaves
            // points at its end, which must stay zero.
            for (int k = w.overviewPoints; k < SampleWaveform::maxOverviewPoints; ++k)
                EXPECT_EQ(w.overview[static_cast<size_t>(ch)][static_cast<size_t>(k)].maximum, 0.0f);
            // Sampled detail points keep the test fast on long inputs.
            for (int k = 0; k < w.detailPoints; k += 1 + w.detailPoints / 4096)
                expectRange(ch, w.detailPoints, k, detail[static_cast<size_t>(k)]);
            expectRange(ch, w.detailPoints, w.detailPoints - 1, detail.back());
        }
    }
}

namespace
{

using fixtures::FileBytes;

// Decodes and says how long it took: a hostile file must never make the decoder spin or swell.
struct TimedDecode
{
    SampleImportResult result;
    double seconds = 0.0;
};

// Works on a copy, so callers can still compare their bytes with the result. The clock is read
// again only once decodeSample has returned; the copy counts toward the time.
TimedDecode timedDecode(const juce::MemoryBlock& bytes)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto result = decodeSample(juce::MemoryBlock(bytes), "x", {});
    return {std::move(result), (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0};
}

// The size covers the 4 bytes of "WAVE" and the chunks but not the 8 bytes before it, so it is
// true for whatever chunks are passed in. Cases that need a false size write the header
// themselves.
juce::MemoryBlock riffWave(const FileBytes& chunks)
{
    return FileBytes().tag("RIFF").le32(static_cast<std::uint32_t>(4 + chunks.size())).tag("WAVE").bytes(chunks.get()).get();
}

// The AIFF counterpart of riffWave, with the size in big-endian order.
juce::MemoryBlock formAiff(const FileBytes& chunks)
{
    return FileBytes().tag("FORM").be32(static_cast<std::uint32_t>(4 + chunks.size())).tag("AIFF").bytes(chunks.get()).get();
}

// A "fmt " chunk for 16-bit audio at 8000 Hz, returned as a builder so that callers can append the
// chunks that follow.
FileBytes format16(std::uint16_t channels = 1)
{
    FileBytes chunks;
    fixtures::waveFormat(chunks, channels, 8000, 16);
    return chunks;
}

// The length of 18 is 2 bytes for channels, 4 for frames, 2 for bits and 10 for the
// extended-precision rate. The frame count is free, so a case can declare more than its audio
// holds.
FileBytes comm16(std::uint32_t frames, std::uint16_t bits = 16)
{
    return FileBytes().tag("COMM").be32(18).be16(1).be32(frames).be16(bits).extendedRate(8000);
}

} // namespace

TEST_F(SampleImportTest, HostileFilesAreRefusedAtOnce)
{
    // Four 16-bit mono frames take 8 bytes, matching format16.
    const FileBytes fourFrames = FileBytes().tag("data").le32(8).pcm16({1, 2, 3, 4});
    // The declared 16 bytes are the offset and block size fields, 4 each, and 8 bytes of audio:
    // four frames for comm16.
    const FileBytes aiffAudio = FileBytes().tag("SSND").be32(16).be32(0).be32(0).fill(8, 0);

    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // The shared hostile files bring their own expected message; the cases added below are built
    // here.
    for (auto& file : fixtures::hostileSampleFiles())
        cases.push_back({file.name, std::move(file.bytes), file.message});
    const auto add = [&cases](const char* label, juce::MemoryBlock bytes, const char* message)
    { cases.push_back({label, std::move(bytes), message}); };
    constexpr auto cutOff = "The sample could not be decoded.";
    constexpr auto badMetadata = "The sample has invalid audio metadata.";

    // Declared ends past the data.
    add("marker list past the end, RIFF size true",
        riffWave(FileBytes(format16()).bytes(fourFrames.get()).tag("LIST").le32(100).tag("adtl")), cutOff);
    add("RIFF size past the end", FileBytes().tag("RIFF").le32(1000).tag("WAVE").bytes(format16().get()).bytes(fourFrames.get()).get(),
        cutOff);
    add("RF64 size past the end",
        FileBytes().tag("RF64").le32(0xffffffffu).tag("WAVE").tag("ds64").le32(28).le64(1u << 20).le64(8).le64(4).le32(0)
            .bytes(format16().get()).bytes(fourFrames.get()).get(),
        cutOff);
    // An offset of 9 into 8 bytes of audio; the chunk's own size is correct.
    add("AIFF audio offset past its chunk",
        formAiff(FileBytes(comm16(4)).tag("SSND").be32(16).be32(9).be32(0).fill(8, 0)), cutOff);
    // Five frames need 10 bytes and the chunk holds 8.
    add("AIFF frames past its audio", formAiff(FileBytes(comm16(5)).bytes(aiffAudio.get())), cutOff);
    // Chunks missing, repeated or too short to hold what they declare.
    add("no audio chunk", riffWave(format16()), cutOff);
    add("no format chunk", riffWave(fourFrames), cutOff);
    add("two format chunks", riffWave(FileBytes(format16()).bytes(format16().get()).bytes(fourFrames.get())), cutOff);
    add("two audio chunks", riffWave(FileBytes(format16()).bytes(fourFrames.get()).bytes(fourFrames.get())), cutOff);
    // 14 bytes end just before the bits per sample.
    add("short format chunk", riffWave(FileBytes().tag("fmt ").le32(14).le16(1).le16(1).le32(8000).le32(16000).le16(2).bytes(fourFrames.get())),
        cutOff);
    // 8 bytes end before the sample rate.
    add("short COMM chunk", formAiff(FileBytes().tag("COMM").be32(8).be16(1).be32(4).be16(16).bytes(aiffAudio.get())), cutOff);
    // Formats that the readers would take but misread.
    {
        // The frame size of 2 bytes and the byte rate of 16000 agree with each other, so the bit
        // depth alone has to cause the refusal.
        FileBytes twelveBits;
        fixtures::waveFormat(twelveBits, 1, 8000, 12, 1, 16000, 2);
        add("12-bit WAV", riffWave(twelveBits.bytes(fourFrames.get())), badMetadata);
        FileBytes float16;
        fixtures::waveFormat(float16, 1, 8000, 16, 3);
        add("16-bit float WAV", riffWave(float16.bytes(fourFrames.get())), badMetadata);
        FileBytes byteRate;
        // 48000000 bytes a second at 8000 Hz claim 6000 bytes a frame where 16-bit mono has 2.
        fixtures::waveFormat(byteRate, 1, 8000, 16, 1, 48000000);
        add("byte rate 6000 bytes a frame", riffWave(byteRate.bytes(fourFrames.get())), badMetadata);
        FileBytes blockAlign;
        fixtures::waveFormat(blockAlign, 1, 8000, 16, 1, 16000, 4);
        add("block size of two frames", riffWave(blockAlign.bytes(fourFrames.get())), badMetadata);
        FileBytes adpcm;
        fixtures::waveFormat(adpcm, 1, 8000, 16, 2);
        add("ADPCM WAV", riffWave(adpcm.bytes(fourFrames.get())),
            "Only WAV, AIFF and FLAC mono or stereo samples are supported.");
    }
    add("AIFF 12 bits", formAiff(FileBytes(comm16(4, 12)).bytes(aiffAudio.get())), badMetadata);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto decoded = timedDecode(c.bytes);
        EXPECT_EQ(decoded.result.asset, nullptr);
        EXPECT_EQ(decoded.result.message, juce::String(c.message));
        // The bound applies to a single file, so one slow case cannot hide among quick ones.
        EXPECT_LT(decoded.seconds, 1.0);
    }
}

TEST_F(SampleImportTest, ReadersSeeOnlyTheFormatAndAudioOfAContainer)
{
    // Compares the first channel with the listed frames; the containers below are all mono.
    const auto expectFrames = [](const juce::MemoryBlock& bytes, std::initializer_list<float> frames)
    {
        const auto decoded = timedDecode(bytes);
        ASSERT_NE(decoded.result.asset, nullptr) << decoded.result.message;
        EXPECT_LT(decoded.seconds, 1.0);
        const auto& audio = decoded.result.asset->audio;
        ASSERT_EQ(audio.getNumSamples(), static_cast<int>(frames.size()));
        int index = 0;
        for (const float expected : frames)
            EXPECT_FLOAT_EQ(audio.getSample(0, index++), expected);
        // The asset keeps the whole file, metadata included, even though only part of it reaches
        // the reader.
        EXPECT_EQ(decoded.result.asset->encodedBytes, bytes);
    };
    // One step of 16-bit audio: a stored 100 decodes to 100 / 32768.
    const float q = 1.0f / 32768.0f;

    {
        SCOPED_TRACE("metadata around the audio, 2 MiB of cues among it");
        FileBytes cues;
        // The count field takes 4 bytes of the declared 2 MiB, so the filler is 4 bytes shorter.
        cues.tag("cue ").le32(2 * 1048576).le32(174762).fill(2 * 1048576 - 4, 0xff);
        expectFrames(riffWave(FileBytes()
                                  .tag("LIST").le32(12).tag("adtl").tag("labl").le32(0)
                                  .bytes(format16().get())
                                  .bytes(cues.get())
                                  .tag("smpl").le32(3).fill(3, 7).fill(1, 0) // odd length, padded
                                  .tag("data").le32(6).pcm16({100, -100, 200})
                                  .tag("LIST").le32(4).tag("INFO")),
                     {100 * q, -100 * q, 200 * q});
    }
    {
        SCOPED_TRACE("the audio before the format");
        // The audio cannot be interpreted when it is met, so both chunks have to be located before
        // decoding starts.
        expectFrames(riffWave(FileBytes().tag("data").le32(4).pcm16({300, -300}).bytes(format16().get())),
                     {300 * q, -300 * q});
    }
    {
        SCOPED_TRACE("RF64");
        // The 32-bit sizes are all ones, which sends the reader to "ds64" for the real ones. The
        // file size there is 4 for "WAVE", 36 for "ds64", 24 for the format and 14 for the audio
        // chunk; the audio is 6 bytes, or 3 frames.
        expectFrames(FileBytes()
                         .tag("RF64").le32(0xffffffffu).tag("WAVE")
                         .tag("ds64").le32(28).le64(4 + 36 + 24 + 14).le64(6).le64(3).le32(0)
                         .bytes(format16().get())
                         .tag("data").le32(0xffffffffu).pcm16({7, 8, 9})
                         .get(),
                     {7 * q, 8 * q, 9 * q});
    }
    {
        SCOPED_TRACE("odd audio without its last pad byte");
        FileBytes mono8;
        fixtures::waveFormat(mono8, 1, 8000, 8);
        auto bytes = riffWave(FileBytes(mono8).tag("data").le32(3).fill(1, 0x80).fill(1, 0xc0).fill(1, 0x40).fill(1, 0));
        // Removes only the pad byte. The RIFF size still counts it and so ends one byte past the
        // file, yet the audio is complete and must be accepted. 8-bit WAV is centred on 0x80, so
        // 0xc0 gives 64 / 128 = 0.5 and 0x40 gives -0.5.
        bytes.setSize(bytes.getSize() - 1);
        expectFrames(bytes, {0.0f, 0.5f, -0.5f});
    }
    {
        SCOPED_TRACE("AIFF audio before its format, with an offset and markers");
        // The 14 bytes are 8 for the two fields, 2 skipped by the offset and 4 of audio. 16384 /
        // 32768 is 0.5, and 0xc000 read as signed is -16384. Ignoring the offset would make the
        // first frame 0.
        expectFrames(formAiff(FileBytes()
                                  .tag("SSND").be32(14).be32(2).be32(0).fill(2, 0).be16(16384).be16(0xc000)
                                  .tag("MARK").be32(0x7fff0)
                                  .fill(0x7fff0, 0x55)
                                  .bytes(comm16(2).get())),
                     {0.5f, -0.5f});
    }
}
