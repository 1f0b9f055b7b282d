#include "stagingjournal.h"

#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString TEMPLATE_MARK = QStringLiteral("XXXXXX");
const char NAME_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names are drawn at random: a clash with a file already there is rare, and a few more
// draws get past it.
const int NAME_DRAWS = 64;

/** The template with six random letters or digits in place of its Xs. */
QString drawnName(const QString &nameTemplate)
{
    QString name = nameTemplate;
    const int letters = int(sizeof NAME_LETTERS) - 1;
    for (int i = name.size() - TEMPLATE_MARK.size(); i < name.size(); ++i)
        name[i] = QLatin1Char(NAME_LETTERS[QRandomGenerator::global()->bounded(letters)]);
    return name;
}

QString digestOf(const QString &path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

const QString StagingJournal::RECORDS_FOLDER = QStringLiteral(".staging");

StagingJournal::StagingJournal(const QString &workFolder)
    : m_recordsFolder(workFolder.isEmpty() ? QString() : Util::JoinPath(workFolder, RECORDS_FOLDER))
{
}

QString StagingJournal::Create(const QString &target, StagingPurpose purpose, bool *recorded)
{
    const QFileInfo info(target);
    const QString nameTemplate = QDir::cleanPath(info.absolutePath() + QLatin1Char('/')
                                                 + StagingNameTemplate(info.fileName(), purpose));
    for (int draw = 0; draw < NAME_DRAWS; ++draw) {
        const QString path = drawnName(nameTemplate);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // Recorded before it exists: a run killed at any point leaves no file of its own
        // that the next run cannot tell from a user's.
        const bool written = record(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (recorded)
                *recorded = written;
            return path;
        }
        Forget(path);
        if (!QFileInfo::exists(path))
            return QString();
    }
    return QString();
}

void StagingJournal::Forget(const QString &path)
{
    const QString file = recordOf(path);
    if (!file.isEmpty())
        QFile::remove(file);
}

QStringList StagingJournal::Recorded() const
{
    QStringList paths;
    if (m_recordsFolder.isEmpty())
        return paths;
    const QFileInfoList records = QDir(m_recordsFolder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : records) {
        QFile record(entry.filePath());
        if (!record.open(QIODevice::ReadOnly))
            continue;
        const QString path = QString::fromUtf8(record.readAll());
        if (digestOf(path) == entry.fileName())
            paths << path;
    }
    return paths;
}

QString StagingJournal::recordOf(const QString &path) const
{
    if (m_recordsFolder.isEmpty())
        return QString();
    return Util::JoinPath(m_recordsFolder, digestOf(QDir::cleanPath(path)));
}

bool StagingJournal::record(const QString &path)
{
    const QString file = recordOf(path);
    if (file.isEmpty() || !QDir().mkpath(m_recordsFolder))
        return false;
    QFile record(file);
    const QByteArray bytes = QDir::cleanPath(path).toUtf8();
    return record.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && record.write(bytes) == bytes.size() && record.flush();
}
