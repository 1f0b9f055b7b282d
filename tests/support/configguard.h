#pragma once

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include <QString>

#include <functional>
#include <vector>

/**
 * Puts back, when it goes, the engine settings that back-end tests change:
 * reconnection count and pause, debug switch, backup-service request
 * settings, configured server and proxy.
 */
class ConfigGuard
{
public:
    ConfigGuard()
        : m_config(*GetConfig())
    {
        for (auto member : {&ConfigXML::reconnectnum, &ConfigXML::reconnectsecs, &ConfigXML::debug,
                            &ConfigXML::servicetimeout, &ConfigXML::proxy, &ConfigXML::proxyignore,
                            &ConfigXML::proxyauth})
            keep(member);
        for (auto member :
             {&ConfigXML::serviceurl, &ConfigXML::servicekey, &ConfigXML::protocol,
              &ConfigXML::server, &ConfigXML::fullHost, &ConfigXML::port, &ConfigXML::login,
              &ConfigXML::passwd, &ConfigXML::proxytype, &ConfigXML::proxyserver,
              &ConfigXML::proxyport, &ConfigXML::proxyusername, &ConfigXML::proxypassword})
            keep(member);
    }
    ~ConfigGuard()
    {
        for (const auto &restore : m_restore)
            restore();
    }
    ConfigGuard(const ConfigGuard &) = delete;
    ConfigGuard &operator=(const ConfigGuard &) = delete;

    ConfigXML *operator->() const { return &m_config; }

private:
    template<class T> void keep(T ConfigXML::*member)
    {
        m_restore.push_back([this, member, saved = m_config.*member] { m_config.*member = saved; });
    }

    ConfigXML &m_config;
    std::vector<std::function<void()>> m_restore;
};
