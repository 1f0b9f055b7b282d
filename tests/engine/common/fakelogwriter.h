/*
 * Test double for LogWriter: WriteLog keeps each call as a Row and passes it to onRow when set. It
 * returns ids counting up from firstId, so the third row gets 102 by default.
 */
#pragma once

#include "engine/common/logwriter.h"

#include <QStringList>

#include <functional>

/** Records the rows it is given and numbers them from firstId. */
class FakeLogWriter : public LogWriter
{
public:
    struct Row
    {
        QString catalog, module, action, description, state;
        int reference;
    };

    int WriteLog(const QString &catalog, const QString &module, const QString &action,
                 const QString &description, const QString &state, int reference) override
    {
        rows.append({catalog, module, action, description, state, reference});
        if (onRow)
            onRow(rows.last());
        return firstId + rows.size() - 1;
    }

    QList<Row> rows;
    int firstId = 100;
    std::function<void(const Row &)> onRow;
};
