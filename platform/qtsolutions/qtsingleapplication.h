#pragma once

#include <QApplication>
#include <QString>

class InstanceChannel;

/**
 * A QApplication that knows whether another process of the same id already
 * runs for this user, and passes texts to it (the interface of Qt Solutions'
 * single-application class). See InstanceChannel for how.
 */
class QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    QString id() const { return m_id; }
    bool isRunning();
    bool sendMessage(const QString &message, int timeout = 5000);

    /** The channel to and from later starts. */
    InstanceChannel *channel() const { return m_channel; }

signals:
    void messageReceived(const QString &message);

private:
    QString m_id;
    InstanceChannel *m_channel; // child of this object
};
