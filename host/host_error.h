#pragma once
#include <stdexcept>

namespace host {

// A setting the host cannot use (a bad option, a file or device that cannot
// be opened or written): a one-line message, and the executable ends with
// status 2. Every room of the host throws it; only the run turns it into the
// status.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace host
