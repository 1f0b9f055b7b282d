#pragma once

#include "cksftpw.h"
#include "sftpwire.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

class SftpSideChannel;

/**
 * One small upload on the side channel (CkSFtpW::UploadSmallFileByName): the
 * open of the target and of the probed path go out together (the opening),
 * then every write with the close; a probed path that opened is closed and
 * tried as a folder. Every request posted is answered before run() or
 * withdraw() returns, so the channel holds no stray reply afterwards.
 *
 * An opening may be posted ahead (CkSFtpW::ExpectSmallUpload), with the bytes
 * when they are known: its answers, and the writes and close that follow the
 * open's answer (once a rename lets them go), then wait in the channel until
 * the upload comes. An upload of other bytes, or none, withdraws it: the file
 * its open created is removed.
 */
class SftpSmallUpload
{
public:
    /** The first requests of an upload, posted and not yet answered. */
    struct Opening
    {
        QString path;
        QString probePath;
        quint32 openId = 0;
        /** 0 when nothing is probed. */
        quint32 probeId = 0;
        /** Posted ahead: a failed open is tried again, the folder may be there now. */
        bool ahead = false;
        /** The bytes expected, when known ahead: they follow the open as soon as it answers. */
        std::optional<QByteArray> content;
        /** The writes and the close of `content`, once posted (closeId 0: not yet). */
        QVector<quint32> writeIds;
        quint32 closeId = 0;

        bool isFor(const QString &remotePath, const QString &probed) const
        {
            return path == remotePath && probePath == probed;
        }
    };

    SftpSmallUpload(CkSFtpW::Private &session, SftpSideChannel &side, const char *method);

    Opening post(const QString &remotePath, const QString &probePath);
    /** The same requests, sent behind what the channel's next wait sends first. */
    Opening postBehind(const QString &remotePath, const QString &probePath);
    /** Posts the writes of content and the close into the handle the opening's open gave. */
    void postData(Opening &opening, const QByteArray &content, const QByteArray &handle);
    CkSFtpW::SmallUpload run(const Opening &opening, const QByteArray &content,
                             CkSFtpW::Probe *probe);
    /**
     * Awaits an opening's answers and undoes them: the file its open created
     * is closed and removed, a probed handle closed. False after a link failure
     * (recorded).
     */
    bool withdraw(const Opening &opening);

private:
    using Queue = void (SftpSideChannel::*)(const QByteArray &);
    Opening post(const QString &remotePath, const QString &probePath, Queue queue);
    /** The open that creates or truncates the target. */
    static QByteArray openPacket(quint32 id, const QString &remotePath);
    /** Awaits one reply; false after a link failure (recorded). */
    bool await(quint32 id, kit::sftpwire::Reply *reply, const QString &path);
    /** Records an SFTP status reply as the call's error. */
    void refuse(const QString &path, const kit::sftpwire::Reply &reply);
    /** Posts a request with a fresh id and answers the id. */
    template<typename Build> quint32 postRequest(Build build);
    quint32 postOpen(const QString &remotePath);
    /** The probe after its open was answered; false after a link failure. */
    bool finishProbe(const QString &path, const kit::sftpwire::Reply &opened,
                     CkSFtpW::Probe *probe);

    CkSFtpW::Private &m_session;
    SftpSideChannel &m_side;
    const char *m_method;
};
