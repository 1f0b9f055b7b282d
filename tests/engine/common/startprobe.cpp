// Prints, from the first line of main(), what static initialisation built:
// one "key=value" line per value, for the engine-globals test.

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include <cstdio>

// Defined in the early-linked probe file; printing them shows what its static initialisation saw.
extern const QString PROBE_RECYCLE;
extern const QString PROBE_LENGTHS;
extern const QString PROBE_SQL;
extern const QString PROBE_JOINED;
extern const bool PROBE_BEFORE_GLOBALS;

namespace {

// One "key=value" line per value, encoded as UTF-8, for the engine-globals test to parse.
void print(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

} // namespace

int main()
{
    // May be null; its fields are printed only when it is set.
    const ConfigXML *config = GetConfig();

    print("config", config ? QStringLiteral("set") : QStringLiteral("null"));
    if (config) {
        print("protocol", config->protocol);
        print("port", config->port);
        print("reconnectnum", QString::number(config->reconnectnum));
        print("reconnectsecs", QString::number(config->reconnectsecs));
        print("proxy", QString::number(config->proxy));
        print("debug", QString::number(config->debug));
        print("tasks", QString::number(config->tasks.size()));
        print("scrambleKey", QString::number(config->scrambleKey));
    }
    print("DATA_DIR", DATA_DIR);
    print("DATA_PATH", DATA_PATH);
    print("CONFIG_PATH", CONFIG_PATH);
    print("API_BASE_URL", API_BASE_URL);
    print("ALT_BASE_URL", ALT_BASE_URL);
    print("RELAY_BASE_URL", RELAY_BASE_URL);
    print("URL_CHECK_SERVER", URL_CHECK_SERVER);
    print("URL_SMTP_RELAY", URL_SMTP_RELAY);
    print("SITE_HOST", SITE_HOST);
    print("SITE_URL_HTTPS", SITE_URL_HTTPS);
    print("SERVER_DOMAIN_SUFFIX", SERVER_DOMAIN_SUFFIX);
    print("PROBE_RECYCLE", PROBE_RECYCLE);
    print("PROBE_LENGTHS", PROBE_LENGTHS);
    print("PROBE_SQL", PROBE_SQL);
    print("PROBE_JOINED", PROBE_JOINED);
    // Printed as 1 when the early file ran before the engine's configuration instance existed.
    print("PROBE_BEFORE_GLOBALS", PROBE_BEFORE_GLOBALS ? QStringLiteral("1") : QStringLiteral("0"));
    return 0;
}
