#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QPair>

namespace testfiles {

/** The CRC-32 of zip entries. */
inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/**
 * A zip archive of stored entries with exactly the names given, in order
 * (a packer would refuse or clean up hostile names such as "../x"), each
 * dated 2024-03-04 10:00:00.
 */
inline QByteArray rawZip(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray archive;
    QByteArray central;
    QDataStream out(&archive, QIODevice::WriteOnly);
    QDataStream dir(&central, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    dir.setByteOrder(QDataStream::LittleEndian);
    for (const auto &entry : entries) {
        const quint32 offset = quint32(archive.size());
        const quint32 crc = crc32(entry.second);
        const quint32 size = quint32(entry.second.size());
        // 2024-03-04 10:00:00 in DOS form.
        const quint16 time = 10 << 11, date = ((2024 - 1980) << 9) | (3 << 5) | 4;
        out << quint32(0x04034b50) << quint16(20) << quint16(0) << quint16(0) << time << date << crc
            << size << size << quint16(entry.first.size()) << quint16(0);
        out.writeRawData(entry.first.constData(), entry.first.size());
        out.writeRawData(entry.second.constData(), entry.second.size());
        dir << quint32(0x02014b50) << quint16(20) << quint16(20) << quint16(0) << quint16(0) << time
            << date << crc << size << size << quint16(entry.first.size()) << quint16(0)
            << quint16(0) << quint16(0) << quint16(0) << quint32(0) << offset;
        dir.writeRawData(entry.first.constData(), entry.first.size());
    }
    const quint32 centralOffset = quint32(archive.size());
    out.writeRawData(central.constData(), central.size());
    out << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(entries.size())
        << quint16(entries.size()) << quint32(central.size()) << centralOffset << quint16(0);
    return archive;
}

/** A stand-in for a stored archive: a whole zip whose one entry holds marker. */
inline QByteArray markerZip(const QByteArray &marker)
{
    return rawZip({{QByteArrayLiteral("f"), marker}});
}

} // namespace testfiles
