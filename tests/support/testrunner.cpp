/*
 * Collects test classes that static TestRegistrar objects register into one process-wide list,
 * then runs them inside a private home. main first creates a temporary folder and one owner-only
 * subfolder per XDG variable and HOME, and points each variable at its subfolder. It also defaults
 * the Qt platform to offscreen and the font DPI to 96, unless they are already set. After building
 * the QApplication, it runs either the classes whose registered name equals the first non-option
 * argument or every class, passing the remaining arguments to QTest::qExec. A class with no test
 * function counts as failed, and the exit code is 1 if any class failed.
 */
#include "testrunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace parvox::test {
namespace {

// One registered class: the name matched against the command line and the factory that builds a
// fresh instance for each run.
struct Registration
{
    QByteArray name;
    TestFactory factory;
};

// The list is a function-local static, so registrars in other translation units find it
// constructed on first use, whatever order static initialization takes.
std::vector<Registration> &registrations()
{
    static std::vector<Registration> list;
    return list;
}

// Only a private slot counts, and only when it is neither one of the four QtTest fixture slots nor
// a data function; for example "clicks" counts and "clicks_data" does not.
bool isTestFunction(const QMetaMethod &method)
{
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private)
        return false;
    const QByteArray name = method.name();
    static const QList<QByteArray> fixtures
        = {"init", "cleanup", "initTestCase", "cleanupTestCase"};
    return !fixtures.contains(name) && !name.endsWith("_data");
}

int countTestFunctions(const QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    int count = 0;
    // Starting at methodOffset skips methods inherited from base classes, so only the class's own
    // slots are counted.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        count += isTestFunction(meta->method(i)) ? 1 : 0;
    return count;
}

int runClass(const Registration &registration, const QStringList &arguments)
{
    // The instance lives for this one run, and unique_ptr deletes it both after qExec and on the
    // early return.
    std::unique_ptr<QObject> object(registration.factory());
    // Without this check, a class whose slots are all fixtures or data functions would run no test
    // and still pass.
    if (countTestFunctions(object.get()) == 0) {
        std::fprintf(stderr, "FAIL: %s has no test function\n", registration.name.constData());
        return 1;
    }
    return QTest::qExec(object.get(), arguments);
}

} // namespace

// Runs during static initialization through PARVOX_TEST_CLASS, before main starts.
TestRegistrar::TestRegistrar(const char *className, TestFactory factory)
{
    registrations().push_back({QByteArray(className), std::move(factory)});
}

} // namespace parvox::test

int main(int argc, char *argv[])
{
    using namespace parvox::test;

    // Isolate settings and data before anything (Qt included) looks them up.
    QTemporaryDir home;
    // Without a temporary folder, the tests would touch the real account's folders, so the run
    // stops here.
    if (!home.isValid()) {
        std::fprintf(stderr, "FAIL: no temporary folder for the test's home\n");
        return 1;
    }
    for (const char *variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        // The subfolder is named after the variable in lower case, for example XDG_CONFIG_HOME
        // becomes <temp>/xdg_config_home.
        const QString folder
            = home.path() + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(folder);
        // Owner-only access, which the XDG base directory rules require of XDG_RUNTIME_DIR.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(folder));
    }
    // These are only defaults: a value already present in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts measure as in the application, which assumes 96 dots per inch.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");

    // The QApplication is built only after the environment is prepared, so Qt's platform plugin
    // and standard paths see these values.
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    // The program name is removed so that the next argument can be tested as a class name, and it
    // is put back in front of every qExec call.
    const QString program = arguments.takeFirst();

    QList<const Registration *> selected;
    // A leading argument without '-' names a class; for example "FakeServiceTest -v2" runs only
    // that class with "-v2". When only options are given, every class runs.
    if (!arguments.isEmpty() && !arguments.first().startsWith(QLatin1Char('-'))) {
        const QByteArray wanted = arguments.takeFirst().toLatin1();
        for (const Registration &registration : registrations())
            if (registration.name == wanted)
                selected << &registration;
        if (selected.isEmpty()) {
            std::fprintf(stderr, "FAIL: no test class named %s\n", wanted.constData());
            return 1;
        }
    } else {
        for (const Registration &registration : registrations())
            selected << &registration;
    }
    // The named-class branch has already returned on an empty selection, so this is reached only
    // when nothing is registered at all.
    if (selected.isEmpty()) {
        std::fprintf(stderr, "FAIL: no test class registered\n");
        return 1;
    }

    int failures = 0;
    // The count is of failing classes, not failing functions: any non-zero qExec result adds one.
    for (const Registration *registration : selected)
        failures += runClass(*registration, QStringList{program} + arguments) != 0 ? 1 : 0;
    return failures == 0 ? 0 : 1;
}
