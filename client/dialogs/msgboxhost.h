#pragma once

#include "engine/common/messageboxhost.h"

/** Makes the engine's shared message box a MsgBox. */
class MsgBoxHost : public MessageBoxHost
{
public:
    std::unique_ptr<QDialog> CreateBox() const override;
    void SetMessage(QDialog &box, const QString &title, const QString &message,
                    const QPixmap &picture, bool okHidden) const override;

    /** Points MESSAGE_BOX_HOST at the one host; the application's start-up calls it. */
    static void install();
};
