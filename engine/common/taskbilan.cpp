#include "taskbilan.h"

#include "engineconstants.h"

TaskBilan::TaskBilan()
    : continueday(QDate::currentDate())
    , fdebut(QDateTime::currentDateTime())
    , ffin(fdebut)
{
}

TaskBilan::~TaskBilan() = default;

bool TaskBilan::IsLocalTask() const
{
    return name.length() >= LOCAL_TASK_MARK_LEN && name.endsWith(LOCAL_TASK_MARK);
}
