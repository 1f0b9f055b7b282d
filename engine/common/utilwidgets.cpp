#include "util.h"

#include "configxml.h"
#include "systemglobal.h"

#include <QLabel>

QString Util::SkinImage()
{
    const ConfigXML *config = GetConfig();
    const QString skin = config ? config->skin : QString();
    return skin.isEmpty() ? QStringLiteral(":/skin/0_big") : skin;
}

void Util::SetScaledContents(QLabel *label, bool on)
{
    if (label)
        label->setScaledContents(on);
}
