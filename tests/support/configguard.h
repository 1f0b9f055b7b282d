/*
 * Snapshots chosen fields of the global engine configuration when the guard is built, and writes
 * them back when it is destroyed or when restore() is called. The constructor registers one
 * closure per member pointer, each holding a copy of that field's value at that moment. restore()
 * replays the closures in the order they were registered. The guard keeps a reference to the
 * object GetConfig() returned at construction, and fields not listed are left as they are.
 */
#pragma once

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include <QString>

#include <functional>
#include <vector>

/**
 * Puts back, when it goes, the settings of the global engine configuration
 * (every key of the configuration file, which loading it changes): among
 * them reconnection count and pause, debug switch, backup-service request
 * settings, host-key settings, configured server and proxy.
 */
class ConfigGuard
{
public:
    /* GetConfig() must return a valid pointer here, because it is dereferenced at once and the
       reference is kept for the guard's whole life. */
    ConfigGuard()
        : m_config(*GetConfig())
    {
        /* A braced list in a range-for deduces a single std::initializer_list element type, so
           members are grouped into separate loops by type; a new field goes into the list of its
           own type or into a new loop. */
        for (auto member : {&ConfigXML::reconnectnum,   &ConfigXML::reconnectsecs,
                            &ConfigXML::debug,          &ConfigXML::servicetimeout,
                            &ConfigXML::proxy,          &ConfigXML::proxyignore,
                            &ConfigXML::proxyauth,      &ConfigXML::serverfiles,
                            &ConfigXML::nextname,       &ConfigXML::servershow,
                            &ConfigXML::mail,           &ConfigXML::hidespace,
                            &ConfigXML::autostart,      &ConfigXML::blocksleep,
                            &ConfigXML::autoupdate,     &ConfigXML::autologin,
                            &ConfigXML::lockwindows,    &ConfigXML::service,
                            &ConfigXML::index,          &ConfigXML::recycle,
                            &ConfigXML::bloc,           &ConfigXML::cpu,
                            &ConfigXML::discordance,    &ConfigXML::basedebug,
                            &ConfigXML::recycleTaskBits})
            keep(member);
        for (auto member :
             {&ConfigXML::serviceurl,    &ConfigXML::servicekey, &ConfigXML::protocol,
              &ConfigXML::server,        &ConfigXML::fullHost,   &ConfigXML::port,
              &ConfigXML::login,         &ConfigXML::passwd,     &ConfigXML::proxytype,
              &ConfigXML::proxyserver,   &ConfigXML::proxyport,  &ConfigXML::proxyusername,
              &ConfigXML::proxypassword, &ConfigXML::knownhosts, &ConfigXML::hostkeypin,
              &ConfigXML::spaceinfo,     &ConfigXML::softbar,    &ConfigXML::softverRead,
              &ConfigXML::basever,       &ConfigXML::created,    &ConfigXML::modified,
              &ConfigXML::lang,          &ConfigXML::skin,       &ConfigXML::passive,
              &ConfigXML::beneficiaire,  &ConfigXML::pincode,    &ConfigXML::lockcode,
              &ConfigXML::workpath,      &ConfigXML::configpath, &ConfigXML::loginuser,
              &ConfigXML::loginpass,     &ConfigXML::lastError,  &ConfigXML::mailmarker})
            keep(member);
        for (auto member : {&ConfigXML::pinserver, &ConfigXML::rawread})
            keep(member);
    }
    ~ConfigGuard() { restore(); }
    /** Puts the settings back now, as they were when the guard was made. */
    void restore()
    {
        /* Each call writes the same saved values again, so calling restore() early and then
           letting the destructor run repeats the writes without changing the result. */
        for (const auto &restore : m_restore)
            restore();
    }
    /* The closures capture this, and a copy would also restore the same fields a second time, so
       copying is forbidden. */
    ConfigGuard(const ConfigGuard &) = delete;
    ConfigGuard &operator=(const ConfigGuard &) = delete;

    ConfigXML *operator->() const { return &m_config; }

private:
    template<class T> void keep(T ConfigXML::*member)
    {
        /* The init-capture copies the field's current value, so later changes made through
           m_config do not alter what gets written back. */
        m_restore.push_back([this, member, saved = m_config.*member] { m_config.*member = saved; });
    }

    ConfigXML &m_config;
    std::vector<std::function<void()>> m_restore;
};
