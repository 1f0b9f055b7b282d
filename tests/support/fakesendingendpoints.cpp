#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QDateTime>

namespace {

int nextId(const QJsonArray &rows)
{
    int next = 1;
    for (const QJsonValue &row : rows)
        next = qMax(next, row.toObject().value("id").toInt() + 1);
    return next;
}

// POST /envoiDesktop, token header, form: a sending of the files listed in
// "listeIdNewFile" ("12;15;") to the recipients of "listeDestinataires".
FakeReply envoiDesktop(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty())
        return FakeReply::json({{"errorCode", 1}, {"message", "Session invalide"}});
    const int idUser = user.value("id").toInt();
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");

    QJsonArray envois = state.value("envois").toArray();
    const int idEnvoi = nextId(envois);
    envois.append(QJsonObject{
        {"id", idEnvoi},
        {"id_user", idUser},
        {"hash", QStringLiteral("e%1").arg(idEnvoi)},
        {"date", now},
        {"statut", 0},
        {"sujet", request.formValue("objet")},
        {"message", request.formValue("message")},
        {"mailContact", request.formValue("listeDestinataires")},
        {"duree", request.formValue("duree")},
        {"sendingLifetime", request.formValue("sendingLifetime")},
    });
    state["envois"] = envois;

    QJsonArray envoiFichiers = state.value("envoiFichiers").toArray();
    const QJsonArray fichiers = state.value("fichiers").toArray();
    const QStringList ids = request.formValue("listeIdNewFile").split(';', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QJsonObject row{{"idEnvoi", idEnvoi},
                        {"idFichier", id.toInt()},
                        {"statut", 1},
                        {"dateUpload", now},
                        {"nbTelechargement", 0}};
        for (const QJsonValue &value : fichiers) {
            const QJsonObject f = value.toObject();
            if (f.value("id").toInt() == id.toInt() && f.value("idUser").toInt() == idUser) {
                row["nomSymbolique"] = f.value("nom");
                row["taille"] = f.value("tailleKo");
            }
        }
        envoiFichiers.append(row);
    }
    state["envoiFichiers"] = envoiFichiers;
    return FakeReply::json({{"errorCode", 0}});
}

} // namespace

void installFakeSendingEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/envoiDesktop"), envoiDesktop);
}
