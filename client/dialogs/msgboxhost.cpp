/*
 * Supplies the engine's shared message box as a MsgBox. CreateBox makes an unparented box,
 * SetMessage fills it, and install registers one host for the whole run.
 */
#include "msgboxhost.h"

#include "widgets/msgbox.h"

std::unique_ptr<QDialog> MsgBoxHost::CreateBox() const
{
    return std::make_unique<MsgBox>(nullptr);
}

void MsgBoxHost::SetMessage(QDialog &box, const QString &title, const QString &message,
                            const QPixmap &picture, bool okHidden) const
{
    // Only boxes of CreateBox come back here.
    if (auto *msgBox = qobject_cast<MsgBox *>(&box))
        msgBox->SetMessage(title, message, picture, okHidden);
}

void MsgBoxHost::install()
{
    // The host is a function-local static, so the pointer stored in MESSAGE_BOX_HOST stays valid
    // until the program ends.
    static const MsgBoxHost host;
    MESSAGE_BOX_HOST = &host;
}
