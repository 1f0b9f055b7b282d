#pragma once

// Pieces shared by widget tests: the compiled-in pictures and a driver for
// dialogs that run modally.

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

/** Registers the pictures: they sit in a library that nothing else references. */
inline void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace widgettest {

/**
 * Runs the action once a visible dialog of type T is the active modal
 * widget (the dialog being run by exec()). The timer belongs to owner.
 */
template<typename T> void whenModal(QObject *owner, std::function<void(T *)> action)
{
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(dialog);
    });
    timer->start(10);
}

} // namespace widgettest
