/*
 * Keeps the Ed25519 key the journal is signed with, and signs and checks journal lines with
 * libsodium. loadOrCreate() starts libsodium, writes a fresh random seed when the file is missing,
 * then reads the file back under strict checks, derives the key pair and wipes the decoded seed.
 * signHex() and signer() make detached signatures. verifyLine() checks a line whose last member is
 * such a signature, against a public key that publicKeyFromHex() decoded.
 */
#include "journalkey.h"

#include "keptfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

constexpr int SeedBytes = 32;
// ,"sig":"  then 128 digits, then "}
constexpr qsizetype SigPrefix = 8;
// 8 + 128 + 2, so the signature member and closing brace take 138 bytes.
constexpr qsizetype SigMember = SigPrefix + 2 * JournalKey::SignatureBytes + 2;

QString failure(const QString &path, const QString &reason)
{
    return u"%1: %2"_s.arg(QDir::toNativeSeparators(path), reason);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool lowerHex(QByteArrayView text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::variant<QByteArray, QString> readSeed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(path, file.errorString());
    // Asked of the open file, so it is the one that is read.
    struct stat info = {};
    // The checks ask about the file already opened, so swapping the file afterwards cannot change
    // what is read.
    if (::fstat(file.handle(), &info) != 0)
        return failure(path, systemReason(errno));
    if (!S_ISREG(info.st_mode))
        return failure(path, u"not a regular file"_s);
    // Any group or other bit refuses the file; for example, mode 0640 is reported as "permissions
    // 0640".
    if ((info.st_mode & 077) != 0)
        return failure(path, u"permissions %1 are too open: a key file must not be accessible by group or others "
                              "(chmod 600 %2)"_s.arg(uint(info.st_mode & 07777), 4, 8, QLatin1Char('0'))
                                 .arg(QDir::toNativeSeparators(path)));
    // At most the first line is read, with surrounding white space trimmed; the only check is that
    // it decodes to exactly 32 bytes.
    const QByteArray seed = QByteArray::fromHex(file.readLine(256).trimmed());
    if (seed.size() != SeedBytes)
        return failure(path, u"not a journal key (one line of 64 hex digits)"_s);
    return seed;
}

std::optional<QString> createSeed(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return failure(path, u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(folder)));
    QByteArray seed(SeedBytes, Qt::Uninitialized);
    randombytes_buf(seed.data(), size_t(seed.size()));
    const QByteArray text = seed.toHex() + '\n';
    // The raw seed is wiped once the hex text holds it.
    sodium_memzero(seed.data(), size_t(seed.size()));
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        return failure(path, systemReason(errno));
    int error = 0;
    // A short write leaves errno unset, so EIO stands for it.
    if (::write(fd, text.constData(), size_t(text.size())) != text.size() || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    ::close(fd);
    // link() never replaces a key another start made meanwhile.
    if (error == 0 && ::link(temporary.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
        error = errno;
    ::unlink(temporary.constData());
    if (error != 0)
        return failure(path, systemReason(error));
    return std::nullopt;
}

} // namespace

QString JournalKey::defaultPath(const QProcessEnvironment &environment)
{
    return KeptFiles::keyPath(environment);
}

JournalKey::JournalKey(const QByteArray &seed)
    : m_secret(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized)
    , m_public(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized)
{
    // The same seed always yields the same key pair.
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                             reinterpret_cast<unsigned char *>(m_secret.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
}

std::variant<JournalKey, QString> JournalKey::loadOrCreate(const QString &path)
{
    if (sodium_init() < 0)
        return failure(path, u"libsodium cannot start"_s);
    // A file missing here but made by another start before link() is handled by the EEXIST case in
    // createSeed().
    if (!QFileInfo::exists(path))
        if (const auto error = createSeed(path))
            return *error;
    auto seed = readSeed(path);
    if (const QString *error = std::get_if<QString>(&seed))
        return *error;
    QByteArray &bytes = std::get<QByteArray>(seed);
    JournalKey key(bytes);
    // Wipes the decoded seed once the key pair holds it.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return key;
}

QByteArray JournalKey::signHex(QByteArrayView bytes) const
{
    QByteArray signature(SignatureBytes, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(bytes.data()), quint64(bytes.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return signature.toHex();
}

JournalWriter::Signer JournalKey::signer() const
{
    // The lambda holds its own copy of the key, so the signer remains valid after this object is
    // gone.
    return [key = *this](QByteArrayView bytes) { return key.signHex(bytes); };
}

QByteArray JournalKey::publicKeyFromHex(QByteArrayView text)
{
    // Lower-casing first means upper-case digits are accepted; lowerHex() then rejects anything
    // that is not hex.
    const QByteArray trimmed = text.trimmed().toByteArray().toLower();
    if (trimmed.size() != 2 * PublicKeyBytes || !lowerHex(trimmed))
        return {};
    return QByteArray::fromHex(trimmed);
}

bool JournalKey::verifyLine(QByteArrayView line, const QByteArray &publicKey)
{
    // Requires at least 139 bytes: the 138-byte signature member plus an opening brace.
    if (publicKey.size() != PublicKeyBytes || line.size() < SigMember + 1 || !line.endsWith("\"}"))
        return false;
    const qsizetype cut = line.size() - SigMember;
    const QByteArrayView digits = line.sliced(cut + SigPrefix, 2 * SignatureBytes);
    if (line.sliced(cut, SigPrefix) != ",\"sig\":\"" || !lowerHex(digits))
        return false;
    if (sodium_init() < 0)
        return false;
    const QByteArray signature = QByteArray::fromHex(digits.toByteArray());
    // The signature covers the line as it was before the member was appended; for example,
    // {"a":1,"sig":"…"} is checked over {"a":1}.
    const QByteArray signedBytes = line.first(cut).toByteArray() + '}';
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(signedBytes.constData()),
                                       quint64(signedBytes.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

QString JournalKey::shortForm(const QByteArray &publicKey)
{
    const QString hex = QString::fromLatin1(publicKey.toHex());
    // The first and last four hex digits of the key.
    return hex.left(4) + u'…' + hex.right(4);
}

} // namespace kestrin
