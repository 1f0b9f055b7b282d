#include "enginethread.h"

EngineThread::EngineThread(QObject *parent)
    : QThread(parent)
{
}

EngineThread::~EngineThread() = default;
