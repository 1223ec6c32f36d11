#pragma once

// Keeping this computer from idle sleep while something records: the process-activity service of
// the system. On Linux it is a logind inhibitor lock ("idle:sleep", mode "block"), held as the
// file descriptor logind hands out; closing it ends the hold. Without logind (no system bus, a
// refusal) the hold cannot be had: that is logged, never fatal.

#include <memory>
#include <string>

namespace veltrane {

class IdleSleep {
public:
    // One hold; it ends when the token goes.
    class Token {
    public:
        virtual ~Token() = default;
    };

    virtual ~IdleSleep() = default;
    // Begins a hold for `reason`, shown by the system to whoever asks why sleep is held off. Never
    // throws: a hold that cannot be had still gives a token, which holds nothing.
    virtual std::unique_ptr<Token> hold(const std::string& reason) const = 0;

    // The system's service: logind over the system bus.
    static std::shared_ptr<const IdleSleep> system();
};

} // namespace veltrane
