/*
 * Computes SHA-256 digests through libcrypto's EVP interface and writes them as hexadecimal text.
 * A hasher is set up by its constructor, fed in any number of pieces and finished by the first
 * result(), which keeps the digest in the hasher. The one-shot function runs that same sequence.
 */
#include "persistence/json/Sha256.h"

#include <openssl/evp.h>

#include <cassert>
#include <new>

namespace lumaroo {

void Sha256Hasher::ContextDeleter::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256Hasher::Sha256Hasher() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::addData(QByteArrayView bytes)
{
    // A non-empty m_digest marks the hasher as finished.
    assert(m_digest.isEmpty());
    if (bytes.isEmpty())
        return;
    if (EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())) != 1)
        throw std::bad_alloc();
}

QByteArrayView Sha256Hasher::result()
{
    // The context can be finalised only once, so later calls return the stored bytes. The view
    // points into this hasher.
    if (!m_digest.isEmpty())
        return m_digest;
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1)
        throw std::bad_alloc();
    // The buffer has room for libcrypto's longest digest; SHA-256 fills 32 bytes.
    digest.truncate(qsizetype(size));
    m_digest = std::move(digest);
    return m_digest;
}

QString sha256HexString(QByteArrayView digest)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    QString text(digest.size() * 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char byte : digest) {
        // A plain char may be negative, which would make the index negative. 0xAF gives 'a', then
        // 'f'.
        const auto value = static_cast<unsigned char>(byte);
        *out++ = char16_t(hexDigits[value >> 4]);
        *out++ = char16_t(hexDigits[value & 0x0F]);
    }
    return text;
}

void sha256UpdateWithData(Sha256Hasher& hasher, QByteArrayView bytes)
{
    hasher.addData(bytes);
}

QString sha256HexDigest(QByteArrayView bytes)
{
    Sha256Hasher hasher;
    hasher.addData(bytes);
    return sha256HexString(hasher.result());
}

} // namespace lumaroo
