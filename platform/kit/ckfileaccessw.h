#pragma once

#include "ckwidecharbase.h"

#include <QString>

/** Local file-system calls of the kit. */
class CkFileAccessW : public CkWideCharBase
{
public:
    CkFileAccessW();
    ~CkFileAccessW() override;

    /**
     * Removes everything inside folder, recursively; the folder itself stays.
     * A symbolic link is removed, never entered. A missing folder fails.
     */
    bool TreeDelete(const QString &folder);

private:
    bool deleteContent(const QByteArray &folder);
};
