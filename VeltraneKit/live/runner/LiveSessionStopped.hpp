#pragma once

#include "host/Error.hpp"
#include "live/runner/LiveSession.hpp"

namespace veltrane {

// A sensor command given up because the owner stopped the session. It ends the runner's loop and
// leads to the stopped end; it is never shown to the user.
class LiveSession::Stopped final : public Error {
public:
    Stopped() : Error("The live session was stopped.") {}
};

} // namespace veltrane
