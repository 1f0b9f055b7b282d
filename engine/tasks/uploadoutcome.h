#pragma once

#include <QString>

#include <functional>

/** How a chosen file's upload ended. */
class UploadOutcome
{
public:
    enum class Kind {
        Stored,
        Failed,
        /** The run stopped first: one file after the other, it would never have been tried. */
        Untried,
    };

    static UploadOutcome Stored() { return UploadOutcome(Kind::Stored, QString()); }
    /** why: the reason the run's error line gives. */
    static UploadOutcome Failed(const QString &why) { return UploadOutcome(Kind::Failed, why); }
    static UploadOutcome Untried() { return UploadOutcome(Kind::Untried, QString()); }

    Kind kind() const { return m_kind; }
    bool stored() const { return m_kind == Kind::Stored; }
    QString why() const { return m_why; }

private:
    UploadOutcome(Kind kind, const QString &why)
        : m_kind(kind)
        , m_why(why)
    {
    }

    Kind m_kind;
    QString m_why;
};

/** What runs once a file's upload is over, then or later. */
using UploadEnd = std::function<void(const UploadOutcome &)>;
