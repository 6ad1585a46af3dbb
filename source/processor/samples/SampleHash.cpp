/*
 * Wraps libcrypto's incremental SHA-256 in an object that goes from constructor through updates to
 * a single finishHex; sha256Hex runs that same path for one block, and a libcrypto failure is
 * thrown as std::bad_alloc.
 */
#include "processor/samples/SampleHash.h"

#include <openssl/evp.h>

#include <new>

namespace velkora
{

struct Sha256Digest::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Digest::Sha256Digest() : context(std::make_unique<Context>())
{
    // A throw here still frees md: context is already built, so its destructor runs, and
    // EVP_MD_CTX_free accepts null.
    if (context->md == nullptr || EVP_DigestInit_ex(context->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defaulted here because destroying the unique_ptr needs the complete Context.
Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::update(const void* data, std::size_t size)
{
    if (size > 0 && EVP_DigestUpdate(context->md, data, size) != 1)
        throw std::bad_alloc();
}

juce::String Sha256Digest::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context->md, digest, &length) != 1)
        throw std::bad_alloc();
    return juce::String::toHexString(digest, static_cast<int>(length), 0); // lower-case, no separators
}

juce::String sha256Hex(const void* data, std::size_t size)
{
    Sha256Digest digest;
    digest.update(data, size);
    return digest.finishHex();
}

} // namespace velkora
