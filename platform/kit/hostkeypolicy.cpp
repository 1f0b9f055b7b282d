/*
 * Decides which host keys the client may accept. resolve() picks a pin and a list of known_hosts
 * files from environment overrides and caller settings, and recordedKeyTypes() scans those files
 * for entries that name a host. fingerprint() and normalizePin() both produce "SHA256:" plus
 * unpadded base64, so a computed fingerprint and a pin compare as plain strings.
 */
#include "hostkeypolicy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kit {

namespace {

// Matches one host pattern from the first known_hosts field against a name already in
// knownHostsName() form. A hashed entry "|1|salt|hash" splits on "|" into four parts, the first of
// them empty. The name matches when its HMAC-SHA1, keyed with the decoded salt, equals the decoded
// hash.
bool hostPatternMatches(const QString &pattern, const QString &name)
{
    if (pattern.startsWith(QLatin1String("|1|"))) {
        const QStringList parts = pattern.split(QLatin1Char('|'));
        if (parts.size() != 4)
            return false;
        const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
        const QByteArray hash = QByteArray::fromBase64(parts.at(3).toLatin1());
        return QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1)
            == hash;
    }
    // "*" and "?" act as wildcards over the whole name, ignoring case; any other pattern must
    // equal the name, ignoring case.
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern),
                                          QRegularExpression::CaseInsensitiveOption);
        return wildcard.match(name).hasMatch();
    }
    return pattern.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

HostKeyPolicy HostKeyPolicy::resolve(const QString &knownHostsSetting, const QString &pinSetting)
{
    HostKeyPolicy policy;
    // A nonblank environment value replaces the pin setting; both pass through normalizePin(), so
    // blank input leaves no pin.
    const QString pinOverride = qEnvironmentVariable("PARVOX_SFTP_HOSTKEY_SHA256").trimmed();
    policy.m_pin = normalizePin(!pinOverride.isEmpty() ? pinOverride : pinSetting);

    const QString fileOverride = qEnvironmentVariable("PARVOX_SFTP_KNOWN_HOSTS").trimmed();
    if (!fileOverride.isEmpty()) {
        policy.m_knownHostsFiles << fileOverride;
    } else if (!knownHostsSetting.trimmed().isEmpty()) {
        policy.m_knownHostsFiles << knownHostsSetting.trimmed();
    } else {
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!appData.isEmpty())
            policy.m_knownHostsFiles << QDir(appData).filePath(QStringLiteral("known_hosts"));
        policy.m_knownHostsFiles << QDir::home().filePath(QStringLiteral(".ssh/known_hosts"));
    }
    return policy;
}

QStringList HostKeyPolicy::recordedKeyTypes(const QString &host, int port) const
{
    const QString name = knownHostsName(host, port);
    QStringList types;
    for (const QString &path : m_knownHostsFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // Blank lines, comments and marker lines beginning with "@" are skipped; a usable line
            // needs host patterns, a key type and a key.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))
                || line.startsWith(QLatin1Char('@')))
                continue;
            const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
            if (fields.size() < 3)
                continue;
            bool matched = false;
            bool negated = false;
            // One matching "!" pattern drops the whole line even when another pattern matches;
            // each key type is listed only once across all files.
            for (const QString &pattern : fields.at(0).split(QLatin1Char(','))) {
                if (pattern.startsWith(QLatin1Char('!'))) {
                    negated = negated || hostPatternMatches(pattern.mid(1), name);
                    continue;
                }
                matched = matched || hostPatternMatches(pattern, name);
            }
            if (matched && !negated && !types.contains(fields.at(1)))
                types << fields.at(1);
        }
    }
    return types;
}

QString HostKeyPolicy::fingerprint(const QByteArray &keyBlob)
{
    const QByteArray digest = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QString HostKeyPolicy::normalizePin(const QString &text)
{
    QString pin = text.trimmed();
    if (pin.isEmpty())
        return QString();
    if (pin.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive))
        pin = pin.mid(7);
    while (pin.endsWith(QLatin1Char('=')))
        pin.chop(1);
    return QStringLiteral("SHA256:") + pin;
}

QString HostKeyPolicy::knownHostsName(const QString &host, int port)
{
    // Port 2222 gives "[example.com]:2222".
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

} // namespace kit
