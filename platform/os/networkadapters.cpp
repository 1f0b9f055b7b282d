/*
 * Copies every Qt network interface into a Row, then filters a row list to choose one hardware
 * address, so the filter also works on rows built by hand.
 */
#include "networkadapters.h"

#include "systemroots.h"

#include <QFileInfo>
#include <QNetworkInterface>

QList<NetworkAdapters::Row> NetworkAdapters::rows()
{
    QList<Row> rows;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        Row row;
        row.name = interface.humanReadableName();
        row.loopBack = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        row.hardwareAddress = interface.hardwareAddress();
        // The device link exists only for interfaces backed by a bus device; loop-back has none.
        row.hasDevice = QFileInfo::exists(SystemRoots::sysPath(
            QStringLiteral("class/net/") + interface.name() + QStringLiteral("/device")));
        rows << row;
    }
    return rows;
}

QString NetworkAdapters::physicalAddress(const QList<Row> &rows)
{
    static const QString skippedWords[] = {
        QStringLiteral("VMware"),   QStringLiteral("Tunnel"), QStringLiteral("Tunneling"),
        QStringLiteral("Loopback"), QStringLiteral("Pseudo"),
    };
    QString address;
    for (const Row &row : rows) {
        if (row.loopBack || !row.hasDevice || row.hardwareAddress.isEmpty())
            continue;
        bool skipped = false;
        for (const QString &word : skippedWords)
            skipped = skipped || row.name.contains(word, Qt::CaseInsensitive);
        QString digits = row.hardwareAddress;
        digits.remove(QLatin1Char(':'));
        // The all-zero check counts digits only, e.g. 00:00:00:00:00:00 leaves twelve zeros in
        // twelve characters.
        if (skipped || digits.count(QLatin1Char('0')) == digits.size())
            continue;
        // There is no break: a later passing row overwrites an earlier one, so the last match
        // wins.
        address = row.hardwareAddress.toUpper();
    }
    return address;
}
