/*
 * Asks logind over the system bus for an inhibitor lock and wraps the descriptor in a token whose
 * destructor closes it. A failure travels as text from inhibit to hold, which logs it and still
 * returns a token, one with descriptor -1. Each hold opens a bus connection of its own and closes
 * it before returning; the lock lives on in the descriptor alone.
 */
#include "host/IdleSleep.hpp"

#include "host/Log.hpp"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace veltrane {
namespace {

class Inhibitor final : public IdleSleep::Token {
public:
    explicit Inhibitor(int fd) : fd_(fd) {}
    ~Inhibitor() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copied token would close the same number twice, the second time perhaps a descriptor
    // opened since.
    Inhibitor(const Inhibitor&) = delete;
    Inhibitor& operator=(const Inhibitor&) = delete;

private:
    int fd_;
};

// The descriptor of a new inhibitor lock, or the reason there is none.
int inhibit(const std::string& reason, std::string& failure) {
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    int status = sd_bus_open_system(&bus);
    if (status < 0) {
        failure = std::string("no system bus: ") + std::strerror(-status);
    } else {
        status = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                                    "idle:sleep", "Veltrane", reason.c_str(), "block");
        int held = -1;
        if (status < 0)
            failure = error.message ? error.message : std::strerror(-status);
        else if ((status = sd_bus_message_read(reply, "h", &held)) < 0)
            failure = std::strerror(-status);
        // The message owns the descriptor it carries: keep a copy of our own.
        else if ((fd = ::fcntl(held, F_DUPFD_CLOEXEC, 3)) < 0)
            failure = std::strerror(errno);
    }
    // Every path ends here: these calls accept null and an unset error. The reply must outlive the
    // duplication above, since releasing it closes the descriptor in held.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return fd;
}

class LogindIdleSleep final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string& reason) const override {
        std::string failure;
        const int fd = inhibit(reason, failure);
        if (fd < 0) Log::plan().error("idle sleep could not be held off: {}", failure);
        return std::make_unique<Inhibitor>(fd);
    }
};

} // namespace

std::shared_ptr<const IdleSleep> IdleSleep::system() {
    static const auto shared = std::make_shared<const LogindIdleSleep>();
    return shared;
}

} // namespace veltrane
