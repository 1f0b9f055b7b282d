#pragma once

#include "cksftpw.h"
#include "sftpwire.h"

#include <QByteArray>
#include <QString>

class SftpSideChannel;

/**
 * One small upload on the side channel (CkSFtpW::UploadSmallFileByName): the
 * open of the target and of the probed path go out together, then every
 * write with the close; a probed path that opened is closed and tried as a
 * folder. Every request posted is answered before run() returns, so the
 * channel holds no stray reply afterwards.
 */
class SftpSmallUpload
{
public:
    SftpSmallUpload(CkSFtpW::Private &session, SftpSideChannel &side, const char *method);

    CkSFtpW::SmallUpload run(const QString &remotePath, const QByteArray &content,
                             const QString &probePath, CkSFtpW::Probe *probe);

private:
    /** Awaits one reply; false after a link failure (recorded). */
    bool await(quint32 id, kit::sftpwire::Reply *reply, const QString &path);
    /** Records an SFTP status reply as the call's error. */
    void refuse(const QString &path, const kit::sftpwire::Reply &reply);
    /** Posts a request with a fresh id and answers the id. */
    template<typename Build> quint32 post(Build build);
    /** The probe after its open was answered; false after a link failure. */
    bool finishProbe(const QString &path, const kit::sftpwire::Reply &opened,
                     CkSFtpW::Probe *probe);

    CkSFtpW::Private &m_session;
    SftpSideChannel &m_side;
    const char *m_method;
};
