#pragma once

#include <QObject>

#include <functional>

/**
 * Test executables hold several QtTest classes, one per behaviour area. Each
 * class registers itself with PARVOX_TEST_CLASS; the shared main() runs the
 * class named by the first argument (CTest registers one test per class), or
 * every class when none is named.
 *
 * Before the application object exists, main() points XDG_CONFIG_HOME,
 * XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and HOME at fresh private
 * folders, so no test reads or writes the settings, data or instance lock of
 * the account that runs it, nor of a test running beside it.
 *
 * A class without a single test function fails instead of passing silently.
 */
namespace parvox::test {

using TestFactory = std::function<QObject *()>;

struct TestRegistrar
{
    TestRegistrar(const char *className, TestFactory factory);
};

} // namespace parvox::test

#define PARVOX_TEST_CLASS(Class)                                                                   \
    static const parvox::test::TestRegistrar parvoxTestRegistrar##Class(#Class,                    \
                                                                        [] { return new Class; });
