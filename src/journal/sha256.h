#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

namespace kestrin {

// SHA-256 through OpenSSL's EVP interface, fed in pieces.
class Sha256 final
{
public:
    static constexpr int Size = 32;

    Sha256();
    ~Sha256();
    Q_DISABLE_COPY_MOVE(Sha256)

    void add(QByteArrayView bytes);
    // The 32 raw bytes of the digest; the object starts again afterwards.
    QByteArray finish();

    static QByteArray of(QByteArrayView bytes);
    // Lower-case hex, as the journal writes every hash.
    static QByteArray hexOf(QByteArrayView bytes);

private:
    evp_md_ctx_st *m_context;
};

} // namespace kestrin
