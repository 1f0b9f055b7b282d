#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QDateTime>

namespace {

// POST /uploadFileSftp, form: a file stored on the SFTP front-end is announced.
// It joins state["fichiers"] for "id_user" under a new id.
FakeReply uploadFileSftp(const FakeRequest &request, QJsonObject &state)
{
    QJsonArray fichiers = state.value("fichiers").toArray();
    const int id = fakeNextId(fichiers);
    const QString fileName = request.formValue("filename");
    const QDateTime now = QDateTime::currentDateTime();
    fichiers.append(QJsonObject{
        {"id", id},
        {"idUser", request.formValue("id_user").toInt()},
        {"idClient", request.formValue("id_client").toInt()},
        {"nom", fileName},
        {"nomInterne", request.formValue("uploaded_file")},
        {"dateUpload", now.toString("yyyy-MM-dd HH:mm:ss")},
        {"dateExpiration",
         now.addDays(request.formValue("nb_jour").toInt()).toString("yyyy-MM-dd HH:mm:ss")},
        {"nbTelechargement", 0},
        {"idDossier", request.formValue("folderId").toInt()},
        {"crypted", request.formValue("crypted").toInt()},
        {"checksum", request.formValue("checksum")},
        {"statut", 1},
    });
    state["fichiers"] = fichiers;
    return FakeReply::json({{"result", QJsonObject{{"fileId", id}, {"fileName", fileName}}}});
}

} // namespace

void installFakeUploadEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/uploadFileSftp"), uploadFileSftp);
}
