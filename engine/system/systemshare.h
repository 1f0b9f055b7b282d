#pragma once

#include <QSharedMemory>
#include <QString>

/**
 * The engine's shared-memory object: the single-run lock (see
 * IsAlreadyRunning) and a wake-up signal. Its measures work on a memory
 * buffer and never touch the segment. Reads no global, so it may be built
 * during static initialisation.
 */
class SystemShare : public QSharedMemory
{
    Q_OBJECT

public:
    SystemShare();
    ~SystemShare() override;

    /** Bytes of text through a text stream in the local 8-bit encoding; kept in dataSize. */
    int MeasureText(const QString &text);
    /**
     * Bytes of the image file through a data stream (a 32-bit marker, then
     * PNG); kept in dataSize. 0, dataSize unchanged, when it is not an image.
     */
    int MeasureImage(const QString &fileName);

    /** Byte count of the last measure. */
    int dataSize = 0;

signals:
    void sigWake();

public slots:
    void PostWake();
    void WakeMe();
};
