/*
 * Wraps one OpenSSL SHA-256 digest context. add() feeds it bytes in any number of pieces, and
 * finish() returns the digest and starts the context over. of() and hexOf() do both for a single
 * buffer.
 */
#include "sha256.h"

#include <openssl/evp.h>

#include <new>

namespace kestrin {

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    // A context that cannot be made or started is reported as std::bad_alloc.
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::add(QByteArrayView bytes)
{
    EVP_DigestUpdate(m_context, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::finish()
{
    QByteArray digest(Size, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
    return digest;
}

QByteArray Sha256::of(QByteArrayView bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

QByteArray Sha256::hexOf(QByteArrayView bytes)
{
    return of(bytes).toHex();
}

} // namespace kestrin
