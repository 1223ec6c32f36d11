#pragma once

#include "host/Error.hpp"

namespace veltrane {

// A value that JSON has no form for (a number that is not finite), found while encoding: the
// whole encoding fails rather than writing null in its place, which would not read back.
class JSONEncodingError : public Error {
public:
    using Error::Error;
};

} // namespace veltrane
