#include "testtask.h"

#include "testrunner.h"

#include <QTest>

class TaskCompletionTest : public QObject
{
    Q_OBJECT

private slots:
    void placeholder() { }
};

PARVOX_TEST_CLASS(TaskCompletionTest)
#include "tst_taskcompletion.moc"
