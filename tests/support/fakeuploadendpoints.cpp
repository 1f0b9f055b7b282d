#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// POST /uploadFileSftp, form: a file stored on the SFTP front-end is announced.
// It joins state["fichiers"] for "id_user" under a new id. The client does not
// tell the file's size: like the service, the fake reads it off the stored file
// when it knows where the front-end keeps its files (fakeSftpStorageKey).
FakeReply uploadFileSftp(const FakeRequest &request, QJsonObject &state)
{
    const QString fileName = request.formValue("filename");
    const QString storedName = request.formValue("uploaded_file");
    QJsonValue tailleKo(QJsonValue::Undefined); // not recorded
    const QString storage = state.value(fakeSftpStorageKey()).toString();
    if (!storage.isEmpty()) {
        const QFileInfo stored(storage + "/data/" + request.formValue("id_client") + '/'
                               + storedName);
        if (storedName.isEmpty() || storedName.contains('/') || !stored.isFile())
            return fakeError(404, QStringLiteral("Fichier absent du serveur : %1").arg(storedName));
        tailleKo = stored.size() / 1024.0;
    }

    QJsonArray fichiers = state.value("fichiers").toArray();
    const int id = fakeNextId(fichiers);
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject fichier{
        {"id", id},
        {"idUser", request.formValue("id_user").toInt()},
        {"idClient", request.formValue("id_client").toInt()},
        {"nom", fileName},
        {"nomInterne", storedName},
        {"dateUpload", now.toString(fakeDateFormat())},
        {"dateExpiration",
         now.addDays(request.formValue("nb_jour").toInt()).toString(fakeDateFormat())},
        {"nbTelechargement", 0},
        {"idDossier", request.formValue("folderId").toInt()},
        {"crypted", request.formValue("crypted").toInt()},
        {"checksum", request.formValue("checksum")},
        {"statut", 1},
    };
    if (!tailleKo.isUndefined())
        fichier["tailleKo"] = tailleKo;
    fichiers.append(fichier);
    state["fichiers"] = fichiers;
    return FakeReply::json({{"result", QJsonObject{{"fileId", id}, {"fileName", fileName}}}});
}

} // namespace

QString fakeSftpStorageKey()
{
    return QStringLiteral("stockageSftp");
}

void installFakeUploadEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/uploadFileSftp"), uploadFileSftp);
}
