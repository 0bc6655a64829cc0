#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

namespace lumaroo {

// A running SHA-256 over libcrypto, which uses the processor's SHA instructions where it has them.
// Throws std::bad_alloc when libcrypto cannot set up or finish a digest (it fails only for memory).
class Sha256Hasher final {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    // Feeds the bytes, in order; none may follow the first result().
    void addData(QByteArrayView bytes);
    // The 32-byte digest of everything fed so far; the same bytes on every later call.
    QByteArrayView result();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
    QByteArray m_digest;
};

// A SHA-256 digest (32 bytes) as 64 lower-case hexadecimal digits, two per byte, nothing else.
QString sha256HexString(QByteArrayView digest);

// Feeds all bytes, in order, into a running SHA-256.
void sha256UpdateWithData(Sha256Hasher& hasher, QByteArrayView bytes);

// sha256HexString of the SHA-256 of the bytes.
QString sha256HexDigest(QByteArrayView bytes);

} // namespace lumaroo
