#pragma once
// The keying tables' times: t(ms) counted from an hour into the steady
// clock, as a failing row shows them.
#include <chrono>
#include <optional>
#include <ostream>

#include "station/rig/ptt_transition.h"

namespace rigtest {

inline const host::PttTime kT0 = host::PttTime() + std::chrono::hours(1);

inline void print_time(const std::optional<host::PttTime>& t, std::ostream* os) {
    if (t)
        *os << "t(" << std::chrono::duration_cast<std::chrono::milliseconds>(*t - kT0).count() << ")";
    else
        *os << "-";
}

}  // namespace rigtest
