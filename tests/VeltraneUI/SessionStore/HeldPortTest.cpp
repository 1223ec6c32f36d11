// The held port's pauses end on their context's thread, and never once the context is gone: a
// sheet closed during a wait must not be woken.

#include "StorePort.hpp"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace veltrane {
namespace {

TEST(HeldStorePort, AWakeReachesOnlyAContextThatStillExists) {
    HeldStorePort port;
    int woken = 0;
    auto kept = std::make_unique<QObject>();
    auto* gone = new QObject;
    port.sleep(1, gone, [&] { woken += 10; });
    port.sleep(2, kept.get(), [&] { woken += 1; });
    delete gone;

    port.wake(1);
    port.wake(2);
    EXPECT_EQ(woken, 0) << "a wake-up is posted, not run in place";
    QCoreApplication::processEvents();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(port.clock, 3);
    EXPECT_TRUE(port.pauses.empty());
}

} // namespace
} // namespace veltrane
