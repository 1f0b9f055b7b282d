/*
 * Forwards the single-instance questions to an InstanceChannel built for the same id and owned as
 * a child of this application, and re-emits every text the channel receives as this application's
 * messageReceived signal.
 */
#include "qtsingleapplication.h"

#include "instancechannel.h"

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , m_id(id)
    , m_channel(new InstanceChannel(id, this))
{
    connect(m_channel, &InstanceChannel::messageReceived, this,
            &QtSingleApplication::messageReceived);
}

QtSingleApplication::~QtSingleApplication() = default;

bool QtSingleApplication::isRunning()
{
    return m_channel->isRunning();
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    return m_channel->sendMessage(message, timeout);
}
