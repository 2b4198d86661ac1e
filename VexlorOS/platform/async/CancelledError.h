#pragma once

#include <stdexcept>

namespace vexlor {

// Thrown out of a cancellable wait once its token has been cancelled. Owners that cancel their
// own work catch it and stop quietly; it is never shown to a user.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

} // namespace vexlor
