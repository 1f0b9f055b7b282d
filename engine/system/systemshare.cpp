/*
 * Measures how many bytes a text or an image file takes once streamed into a memory buffer,
 * keeping the count in dataSize, and turns PostWake into the sigWake signal.
 */
#include "systemshare.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QTextStream>

SystemShare::SystemShare() = default;

SystemShare::~SystemShare() = default;

int SystemShare::MeasureText(const QString &text)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QTextStream stream(&buffer);
    stream << text;
    // Without the flush the text stays in the stream's own buffer and the size reads 0.
    stream.flush();
    dataSize = int(buffer.size());
    return dataSize;
}

int SystemShare::MeasureImage(const QString &fileName)
{
    QImage image;
    // A file that does not load gives 0 and leaves dataSize as it was.
    if (!image.load(fileName))
        return 0;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QDataStream stream(&buffer);
    stream << image;
    dataSize = int(buffer.size());
    return dataSize;
}

void SystemShare::PostWake()
{
    emit sigWake();
}

void SystemShare::WakeMe() { }
