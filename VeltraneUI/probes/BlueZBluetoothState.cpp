// Bluetooth's state from BlueZ over sd-bus: the object manager's list of objects, in which the first
// adapter's "Powered" property tells whether the controller is on.

#include "probes/MacRadios.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace veltrane {
namespace MacRadios {

namespace {
// What onReply leaves for the loop in bluetoothState. An error answer sets done too; powered stays
// none unless an adapter's property was read.
struct Reply {
    bool done = false;
    std::optional<bool> powered;
};
struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
// Dropping the slot of a call still under way cancels it, so its callback no longer runs.
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
} // namespace

// "Powered" of an org.bluez.Adapter1's properties (a{sv}); none without it or of another type.
static std::optional<bool> poweredProperty(sd_bus_message* message) {
    std::optional<bool> powered;
    // Entering gives a positive number when the container was opened and 0 when the enclosing one
    // is at its end, which is how the loops here stop.
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) return std::nullopt;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return std::nullopt;
        // A "Powered" that is not a boolean cannot be entered as "b"; it goes to the skip below
        // and the answer stays none.
        if (std::strcmp(name, "Powered") == 0 && sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "b") > 0) {
            // sd-bus stores a "b" in an int; a bool would be too small for it.
            int value = 0;
            if (sd_bus_message_read(message, "b", &value) < 0) return std::nullopt;
            powered = value != 0;
            if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return std::nullopt;
        }
        // Leaving a container fails while part of it is unread, so the value is read or skipped
        // first.
        if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
    }
    return powered;
}

// GetManagedObjects' answer, a{oa{sa{sv}}}, walked in the order received until the first adapter.
// Returns whether an adapter was found; `powered` is its property.
static bool firstAdapter(sd_bus_message* message, std::optional<bool>& powered) {
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") <= 0) return false;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        // The path is not used, but it must be read to reach the interfaces behind it.
        if (sd_bus_message_read(message, "o", &path) < 0) return false;
        if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sa{sv}}") <= 0) return false;
        while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}") > 0) {
            const char* interface = nullptr;
            if (sd_bus_message_read(message, "s", &interface) < 0) return false;
            if (std::strcmp(interface, "org.bluez.Adapter1") == 0) {
                powered = poweredProperty(message);
                // True even when the property could not be read: the first adapter decides, and a
                // second one is not asked instead.
                return true;
            }
            if (sd_bus_message_skip(message, "a{sv}") < 0) return false;
            if (sd_bus_message_exit_container(message) < 0) return false;
        }
        // Leaves the object's list of interfaces, then the object's own entry.
        if (sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0) return false;
    }
    return false;
}

static int onReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& reply = *static_cast<Reply*>(userdata);
    // Set before the error check, so that an error answer ends the wait at once instead of at the
    // deadline.
    reply.done = true;
    if (sd_bus_message_is_method_error(message, nullptr)) return 0;
    std::optional<bool> powered;
    if (firstAdapter(message, powered)) reply.powered = powered;
    return 0;
}

std::optional<bool> bluetoothState(double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0) return std::nullopt;
    std::unique_ptr<sd_bus, BusCloser> bus(opened);

    // Asynchronous, so that the connection's own start and the answer both wait within the bound.
    Reply reply;
    sd_bus_slot* made = nullptr;
    if (sd_bus_call_method_async(bus.get(), &made, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                 "GetManagedObjects", onReply, &reply, "") < 0)
        return std::nullopt;
    // Declared after reply and so destroyed before it: on a timeout the call is cancelled while
    // the Reply its callback would write to still exists.
    std::unique_ptr<sd_bus_slot, SlotUnref> slot(made);

    while (!reply.done) {
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0) return std::nullopt;
        // Something was handled and more may be ready, so process again before waiting.
        if (processed > 0) continue;
        // Worked out anew for each wait, so that wake-ups and signals do not stretch the whole:
        // 0.5 s into a timeout of 2 s, the next wait is at most 1,500,000 microseconds.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        const int waited = sd_bus_wait(bus.get(), static_cast<std::uint64_t>(left));
        if (waited < 0 && waited != -EINTR) return std::nullopt;
    }
    return reply.powered;
}

} // namespace MacRadios
} // namespace veltrane
