#pragma once

#include <QString>

#include <memory>

class QDialog;
class QPixmap;

/**
 * Makes and fills the engine's shared message box (Util::ShowMessage), a
 * dialog of the dialogs library, which sits above the engine. That library
 * implements it and stores it in MESSAGE_BOX_HOST at start-up.
 */
class MessageBoxHost
{
public:
    virtual ~MessageBoxHost() = default;

    /** A new box without parent; the caller owns it. */
    virtual std::unique_ptr<QDialog> CreateBox() const = 0;
    /** Title, message and picture of a box CreateBox made; okHidden leaves one button. */
    virtual void SetMessage(QDialog &box, const QString &title, const QString &message,
                            const QPixmap &picture, bool okHidden) const = 0;
};

/** Null until the dialogs library sets it; borrowed, the engine never deletes it. */
extern const MessageBoxHost *MESSAGE_BOX_HOST;
