#pragma once

#include <QList>
#include <QString>

/** The machine's network interfaces, as far as choosing a physical adapter needs them. */
class NetworkAdapters
{
public:
    struct Row
    {
        QString name; ///< the interface's human-readable name
        bool loopBack = false;
        QString hardwareAddress;
        bool hasDevice = false; ///< backed by hardware: <sys>/class/net/<name>/device exists
    };

    /** Every interface in the system's order. */
    static QList<Row> rows();
    /**
     * The upper-cased address of the last row that passes: not loop-back, no
     * "VMware", "Tunnel", "Loopback" or "Pseudo" in its name (any case), an
     * address that is neither empty nor all zeros, and a device. Empty when none.
     */
    static QString physicalAddress(const QList<Row> &rows);

private:
    NetworkAdapters() = delete;
};
