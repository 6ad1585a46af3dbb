#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace velkora
{

// The project's one SHA-256: sample ids are its digest as 64 lower-case hexadecimal digits. It runs
// through the system's libcrypto, which uses the processor's SHA instructions where it has them.
juce::String sha256Hex(const void* data, std::size_t size);

// The same digest over bytes that arrive in pieces (a file read in blocks, a copy made piecewise).
class Sha256Digest
{
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given so far; the object is spent afterwards.
    juce::String finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context;
};

} // namespace velkora
