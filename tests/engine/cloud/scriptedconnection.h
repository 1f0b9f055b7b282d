#pragma once

#include "engine/cloud/connection.h"

#include <QList>
#include <QStringList>

/** A back-end whose connect attempts answer from a script; nothing goes on the network. */
class ScriptedConnection : public Connection
{
    Q_OBJECT

public:
    /** The results of the connect attempts in order; attempts past the end fail. */
    QList<bool> answers;
    int attempts = 0;
    int disconnects = 0;
    bool connected = false;
    QStringList connectArguments;
    QStringList createDirPathCalls;

    bool ConnectTo(const QString &hostName, const QString &portText, const QString &userName,
                   const QString &passwordText) override
    {
        connectArguments = QStringList{hostName, portText, userName, passwordText};
        connected = answers.value(attempts, false);
        ++attempts;
        return connected;
    }
    bool IsConnected() override { return connected; }
    void Disconnect() override
    {
        ++disconnects;
        connected = false;
    }
    bool CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                       bool deeper) override
    {
        createDirPathCalls
            << QStringLiteral("%1|%2|%3|%4").arg(path).arg(writeRecords).arg(localPath).arg(deeper);
        return true;
    }
};
