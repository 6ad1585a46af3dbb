#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velkora
{

// What a walk over a WAV (RIFF or RF64) or AIFF (FORM) file's chunk list found, and the view of it that
// the framework's readers are shown: a container header of our own, the format chunk and the audio
// chunk, in that order, their bodies read in place from the file. Every other chunk (markers, cues,
// loops, text) stays unseen, so the readers' parsers of them, which trust declared lengths, never run;
// an RF64 file is shown as plain RIFF, which is exact below the encoded-size limit.
struct SampleContainer
{
    enum class Kind
    {
        other, // not a WAV or AIFF container: shown whole (FLAC, or something no reader takes)
        wave,
        aiff
    };

    // One run of the view: bytes of the file (at offset), or bytes made here (in made, at offset).
    struct Piece
    {
        bool made = false;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    Kind kind = Kind::other;
    // False when a chunk's declared end lies past the data, a chunk is malformed, or the format or audio
    // chunk is missing or repeated: such a file is refused before any reader sees it.
    bool intact = true;

    // What the format chunk declares (wave and aiff).
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    bool floatingPoint = false;
    // An encoding the system decodes: WAV's integer PCM or IEEE float (plain or extensible), AIFF's
    // big- or little-endian integers or 32-bit floats.
    bool supportedEncoding = false;
    // WAV only: the rate, byte rate and block size as declared.
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint32_t blockAlign = 0;
    // AIFF only: the declared frame count.
    std::uint32_t declaredFrames = 0;
    // Bytes of audio the audio chunk holds (after AIFF's offset).
    std::size_t audioBytes = 0;

    std::array<std::uint8_t, 32> made{};
    std::size_t madeSize = 0;
    std::array<Piece, 5> pieces{};
    std::size_t pieceCount = 0;
    std::size_t viewSize = 0;
};

// Walks the chunk list of `size` bytes at `data`. Never reads outside them, and ends after at most one
// step per eight bytes.
SampleContainer inspectSampleContainer(const std::uint8_t* data, std::size_t size);

} // namespace velkora
