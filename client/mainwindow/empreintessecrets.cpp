/*
 * Checks typed passwords and keys by hashing them locally: the UTF-8 bytes go through SHA-256 and
 * are written as lower-case hex, then compared with the expected text. A password is prefixed with
 * the salt from sel. sel reads the settings on every call and falls back to the built-in value
 * when the setting is absent or invalid.
 */
#include "empreintessecrets.h"

#include "logging.h"

#include "client/core/constapplication.h"

#include <QCryptographicHash>
#include <QSettings>

namespace {

const char kSelIntegre[] = "7km51@)w~q9zx";
constexpr int kLongueurMax = 64;

bool selValide(const QString &valeur)
{
    if (valeur.isEmpty() || valeur.size() > kLongueurMax)
        return false;
    // Only code points 0x21 to 0x7e pass, so any space, control or non-ASCII character rejects the
    // value.
    for (const QChar c : valeur) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

const QString EmpreintesSecrets::SEL_MOT_DE_PASSE_SETTING = QStringLiteral("selMdpEnvoi");

QString EmpreintesSecrets::sel()
{
    QSettings settings(NOM_EDITEUR, NOM_APPLICATION);
    settings.setIniCodec("UTF-8");
    if (!settings.contains(SEL_MOT_DE_PASSE_SETTING))
        return QString::fromLatin1(kSelIntegre);
    const QString valeur = settings.value(SEL_MOT_DE_PASSE_SETTING).toString();
    if (selValide(valeur))
        return valeur;
    qCWarning(lcMainWindow).noquote()
        << "setting" << SEL_MOT_DE_PASSE_SETTING
        << "ignored: it must hold 1 to 64 printable ASCII characters without blanks; the "
           "built-in value is used";
    return QString::fromLatin1(kSelIntegre);
}

bool EmpreintesSecrets::motDePasseAccepte(const QString &saisie, const QString &hashAttendu)
{
    // An empty entry is refused before any hashing, whatever the expected hash.
    return !saisie.isEmpty() && sha256Hex(sel() + saisie) == hashAttendu;
}

bool EmpreintesSecrets::cleAcceptee(const QString &saisie, const QString &hashAttendu)
{
    return !saisie.isEmpty() && sha256Hex(saisie) == hashAttendu;
}

QString EmpreintesSecrets::sha256Hex(const QString &texte)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(texte.toUtf8(), QCryptographicHash::Sha256).toHex());
}
