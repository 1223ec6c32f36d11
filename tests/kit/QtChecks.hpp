#pragma once

// Qt's check macros (QVERIFY, QCOMPARE, QFAIL, and every QTRY_ wait built on them) record a
// failure in Qt's own test log and return from the function. Our tests run under GoogleTest,
// which never reads that log, so a wait that timed out would end the test early and let it
// pass. Every C++ file under tests/ gets this header first (tests/CMakeLists.txt), which keeps
// Qt's comparison rules and makes the same macros fail the running GoogleTest test as well.
#if __has_include(<QtTest/qtestcase.h>) && __has_include(<gtest/gtest.h>)
// Qt now comes before the file's own includes: without its keywords, the core's members named
// like them (`slots`) still read as names, as the libraries above the core already build.
#ifndef QT_NO_KEYWORDS
#define QT_NO_KEYWORDS 1
#endif
#include <QtTest/qtestcase.h>
#include <gtest/gtest.h>

#undef QVERIFY
#undef QVERIFY2
#undef QFAIL
#undef QCOMPARE

#define QVERIFY(statement)                                                                   \
    do {                                                                                     \
        if (!static_cast<bool>(statement)) {                                                 \
            ADD_FAILURE_AT(__FILE__, __LINE__) << "QVERIFY(" #statement ") failed";          \
            return;                                                                          \
        }                                                                                    \
    } while (false)

#define QVERIFY2(statement, description)                                                     \
    do {                                                                                     \
        if (!static_cast<bool>(statement)) {                                                 \
            ADD_FAILURE_AT(__FILE__, __LINE__)                                               \
                << "QVERIFY(" #statement ") failed: " << (description);                      \
            return;                                                                          \
        }                                                                                    \
    } while (false)

#define QFAIL(message)                                                                       \
    do {                                                                                     \
        ADD_FAILURE_AT(__FILE__, __LINE__) << (message);                                     \
        return;                                                                              \
    } while (false)

#define QCOMPARE(actual, expected)                                                           \
    do {                                                                                     \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) {    \
            ADD_FAILURE_AT(__FILE__, __LINE__)                                               \
                << "QCOMPARE(" #actual ", " #expected ") failed";                            \
            return;                                                                          \
        }                                                                                    \
    } while (false)
#endif
