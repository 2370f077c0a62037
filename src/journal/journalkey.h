#pragma once

#include "journalwriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>
#include <QString>

#include <variant>

namespace kestrin {

// The Ed25519 key the bridge signs its journal with (libsodium). The file
// holds the 32-byte seed as 64 hex digits on one line; like a password file,
// one that group or others may access is refused. Made at first use, under a
// temporary name and linked into place, so two first starts end with one key
// and a crash leaves no half key.
class JournalKey final
{
public:
    static constexpr int PublicKeyBytes = 32;
    static constexpr int SignatureBytes = 64;

    // $XDG_CONFIG_HOME/Kestrin-3/journal.key ($HOME/.config when unset).
    static QString defaultPath(const QProcessEnvironment &environment);
    // The key in the file, or a new one made there; "PATH: reason" when
    // neither can be.
    static std::variant<JournalKey, QString> loadOrCreate(const QString &path);

    // 64 lower-case hex digits, as the started event and --public-key give it.
    QByteArray publicKeyHex() const { return m_public.toHex(); }
    // 128 lower-case hex digits.
    QByteArray signHex(QByteArrayView bytes) const;
    JournalWriter::Signer signer() const;

    // 32 raw bytes from 64 hex digits (surrounding white space allowed);
    // empty when the text is no key.
    static QByteArray publicKeyFromHex(QByteArrayView text);
    // Whether the line ends with ,"sig":"<128 hex>"} and that signature, over
    // the line with that member cut out, holds for the 32-byte key.
    static bool verifyLine(QByteArrayView line, const QByteArray &publicKey);
    // "3f9a…c21e"
    static QString shortForm(const QByteArray &publicKey);

private:
    explicit JournalKey(const QByteArray &seed);

    QByteArray m_secret; // libsodium's 64 bytes: the seed, then the public key
    QByteArray m_public;
};

} // namespace kestrin
