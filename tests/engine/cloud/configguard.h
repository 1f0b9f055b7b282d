#pragma once

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include <QString>

/**
 * Puts back, when it goes, the engine settings that back-end tests change:
 * the reconnection count and pause, the debug switch, the backup-service
 * request settings and the configured server.
 */
class ConfigGuard
{
public:
    /* Holds a reference to the live global config and copies each guarded field at construction. */
    ConfigGuard()
        : m_config(*GetConfig())
        , m_reconnectnum(m_config.reconnectnum)
        , m_reconnectsecs(m_config.reconnectsecs)
        , m_debug(m_config.debug)
        , m_serviceurl(m_config.serviceurl)
        , m_servicekey(m_config.servicekey)
        , m_servicetimeout(m_config.servicetimeout)
        , m_protocol(m_config.protocol)
        , m_server(m_config.server)
        , m_fullHost(m_config.fullHost)
        , m_port(m_config.port)
        , m_login(m_config.login)
        , m_passwd(m_config.passwd)
    {
    }
    ~ConfigGuard()
    {
        m_config.reconnectnum = m_reconnectnum;
        m_config.reconnectsecs = m_reconnectsecs;
        m_config.debug = m_debug;
        m_config.serviceurl = m_serviceurl;
        m_config.servicekey = m_servicekey;
        m_config.servicetimeout = m_servicetimeout;
        m_config.protocol = m_protocol;
        m_config.server = m_server;
        m_config.fullHost = m_fullHost;
        m_config.port = m_port;
        m_config.login = m_login;
        m_config.passwd = m_passwd;
    }
    /* Copying is deleted, so each snapshot is written back exactly once. */
    ConfigGuard(const ConfigGuard &) = delete;
    ConfigGuard &operator=(const ConfigGuard &) = delete;

    /* Gives access to the live config, not the saved copy, so changes made through it are the ones
       undone. */
    ConfigXML *operator->() const { return &m_config; }

private:
    ConfigXML &m_config;
    const int m_reconnectnum;
    const int m_reconnectsecs;
    const int m_debug;
    const QString m_serviceurl;
    const QString m_servicekey;
    const int m_servicetimeout;
    const QString m_protocol;
    const QString m_server;
    const QString m_fullHost;
    const QString m_port;
    const QString m_login;
    const QString m_passwd;
};
