// Bluetooth's state against a fake BlueZ: a connection of the test's own owns "org.bluez" on the
// private bus that tests/VeltraneUI/probes/private-bus.sh starts, which the probe takes for the
// system bus.

#include "probes/MacRadios.hpp"
#include "probes/Recent.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace veltrane {
namespace {

// The two alternatives are the two D-Bus types the fake can write, "b" and "s". Text is passed as
// std::string, because older variant rules could turn a bare literal into a bool.
struct Property {
    std::string name;
    std::variant<bool, std::string> value;
};
struct Interface {
    std::string name;
    std::vector<Property> properties;
};
// Object, Interface and Property nest as the reply's signature a{oa{sa{sv}}} does. An interface
// with no properties is still written, with an empty array.
struct Object {
    std::string path;
    std::vector<Interface> interfaces;
};

// Answers GetManagedObjects on "/" with `objects`, or with `silent` takes the name and never reads
// a message. Serves on a thread of its own until destroyed.
class FakeBlueZ {
public:
    // The name is owned before the constructor returns, so a probe started afterwards finds the
    // service. From the thread's start until the join, `bus_` belongs to that thread alone, as an
    // sd-bus connection must not be used by two at once.
    FakeBlueZ(std::vector<Object> objects, bool silent = false) : objects_(std::move(objects)) {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        EXPECT_GE(sd_bus_open_user(&bus_), 0);
        // Without flags the request does not queue: it fails if another connection still owns the
        // name. Two fakes therefore cannot be alive together on one bus.
        EXPECT_GE(sd_bus_request_name(bus_, "org.bluez", 0), 0) << "the name is free";
        if (!silent) {
            EXPECT_GE(sd_bus_add_object(bus_, &slot_, "/", &FakeBlueZ::onMessage, this), 0);
        }
        thread_ = std::thread([this, silent] { serve(silent); });
    }
    ~FakeBlueZ() {
        // An eventfd takes exactly eight bytes; the write makes `stop_` readable and wakes the
        // serving thread from its endless poll.
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        thread_.join();
        // Released before the next fake asks for it: a closed connection's name is freed later.
        sd_bus_release_name(bus_, "org.bluez");
        // Null for a silent fake, which the unref accepts.
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
        ::close(stop_);
    }
    // The thread and the registered callback both hold `this`, so the object must stay where it
    // was built.
    FakeBlueZ(const FakeBlueZ&) = delete;
    FakeBlueZ& operator=(const FakeBlueZ&) = delete;

private:
    void serve(bool silent) {
        for (;;) {
            // Messages are drained before polling: one that sd-bus has already read into its queue
            // would not make the socket readable again.
            if (!silent)
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
            // A silent fake polls only the first entry. If it watched the bus too, the unread call
            // would keep waking it in a busy loop.
            pollfd fds[2] = {{stop_, POLLIN, 0}, {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
            ::poll(fds, silent ? 1 : 2, -1);
            if (fds[0].revents & POLLIN) return;
        }
    }

    // Returning 0 leaves a message to sd-bus's other handlers, a positive value marks it handled,
    // and a negative one reports an error.
    static int onMessage(sd_bus_message* call, void* userdata, sd_bus_error*) {
        if (!sd_bus_message_is_method_call(call, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")) return 0;
        auto& fake = *static_cast<FakeBlueZ*>(userdata);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        // The signature given is that of the array's contents, without the leading "a". Containers
        // must be closed innermost first.
        sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
        for (const auto& object : fake.objects_) {
            sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}");
            sd_bus_message_append(reply, "o", object.path.c_str());
            sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
            for (const auto& interface : object.interfaces) {
                sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}");
                sd_bus_message_append(reply, "s", interface.name.c_str());
                sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
                for (const auto& property : interface.properties) {
                    // sd-bus reads a "b" argument as an int, hence the cast.
                    if (const auto* flag = std::get_if<bool>(&property.value))
                        sd_bus_message_append(reply, "{sv}", property.name.c_str(), "b", static_cast<int>(*flag));
                    else
                        sd_bus_message_append(reply, "{sv}", property.name.c_str(), "s",
                                              std::get<std::string>(property.value).c_str());
                }
                // Closes the property array, then the interface's dictionary entry.
                sd_bus_message_close_container(reply);
                sd_bus_message_close_container(reply);
            }
            // Closes the interface array, then the object's dictionary entry.
            sd_bus_message_close_container(reply);
            sd_bus_message_close_container(reply);
        }
        sd_bus_message_close_container(reply);
        // With a null bus the message goes out on the connection it was created for. Sending takes
        // its own reference where needed, so ours is dropped right after.
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent < 0 ? sent : 1;
    }

    std::vector<Object> objects_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    int stop_ = -1;
    std::thread thread_;
};

class BlueZ : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The private bus stands in for the system bus; set before any thread of the tests runs.
        if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
    }
    // The value of VELTRANE_BUS_SKIP is the reason printed; being set is enough to skip. A skip
    // here keeps the test body from running.
    void SetUp() override {
        if (const char* skip = std::getenv("VELTRANE_BUS_SKIP")) GTEST_SKIP() << skip;
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no private bus: run through tests/VeltraneUI/probes/private-bus.sh";
    }
};

// Powered sits between other properties, behind another interface, so it has to be found by name
// and not by position.
Object adapter(const std::string& path, bool powered) {
    return {path,
            {{"org.freedesktop.DBus.Introspectable", {}},
             {"org.bluez.Adapter1", {{"Alias", std::string("computer")}, {"Powered", powered}, {"Pairable", false}}}}};
}
// An object without an adapter, listed first to show that such objects are passed over.
const Object agentManager{"/org/bluez", {{"org.bluez.AgentManager1", {}}}};

// The inner scopes matter: each fake gives up the name before the next one asks for it. The first
// two cases swap the powers of hci0 and hci1, so neither "any adapter on" nor "the last adapter"
// would pass both.
TEST_F(BlueZ, AnswersWithTheFirstAdaptersPower) {
    {
        FakeBlueZ fake({agentManager, adapter("/org/bluez/hci0", true), adapter("/org/bluez/hci1", false)});
        EXPECT_EQ(MacRadios::bluetoothState(), true);
    }
    {
        FakeBlueZ fake({agentManager, adapter("/org/bluez/hci0", false), adapter("/org/bluez/hci1", true)});
        EXPECT_EQ(MacRadios::bluetoothState(), false);
    }
    {
        FakeBlueZ fake({agentManager});
        EXPECT_EQ(MacRadios::bluetoothState(), std::nullopt) << "no adapter";
    }
    {
        FakeBlueZ fake({{"/org/bluez/hci0", {{"org.bluez.Adapter1", {{"Powered", std::string("yes")}}}}}});
        EXPECT_EQ(MacRadios::bluetoothState(), std::nullopt) << "a Powered that is no Boolean";
    }
    EXPECT_EQ(MacRadios::bluetoothState(), std::nullopt) << "no org.bluez on the bus";
}

TEST_F(BlueZ, AServiceThatNeverAnswersGivesNoneWithinTheBound) {
    FakeBlueZ fake({}, true);
    Recent<std::optional<bool>> recent;
    // Can be set only once: a second probe would throw here, besides raising the count.
    std::promise<void> probing;
    int probes = 0;
    // Time stands still, so the kept answer cannot age between the two calls.
    const auto clock = [] { return 0.0; };
    const auto probe = [&] {
        ++probes;
        probing.set_value();
        return MacRadios::bluetoothState();
    };
    auto first = std::async(std::launch::async, [&] { return recent.value(10, clock, probe); });
    // Holds the second caller back until the first one's probe has begun.
    probing.get_future().wait();
    // The second caller waits for the first one's answer and gets it, kept.
    auto second = std::async(std::launch::async, [&] { return recent.value(10, clock, probe); });
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(second.get(), std::nullopt);
    // Read after both results are in, so the plain int needs no lock.
    EXPECT_EQ(probes, 1);

    // The process's own kept answer, asked from two threads at once.
    auto a = std::async(std::launch::async, [] { return MacRadios::recentBluetoothState(); });
    auto b = std::async(std::launch::async, [] { return MacRadios::recentBluetoothState(); });
    EXPECT_EQ(a.get(), std::nullopt);
    EXPECT_EQ(b.get(), std::nullopt);
}

} // namespace
} // namespace veltrane
