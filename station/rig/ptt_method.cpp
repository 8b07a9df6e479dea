#include "station/rig/ptt_method.h"

#include <iterator>

namespace host {

namespace {

struct NamedPttMethod {
    std::string_view name;
    PttMethod method;
};

// In the order the help and the messages list them: the rig's own keying
// first, vox (nothing keyed) last.
constexpr NamedPttMethod kPttMethods[] = {
    {"cat", PttMethod::cat}, {"rts", PttMethod::rts}, {"dtr", PttMethod::dtr},
    {"cm108", PttMethod::cm108}, {"vox", PttMethod::vox},
};

}  // namespace

std::optional<PttMethod> ptt_method_named(std::string_view name) {
    for (const NamedPttMethod& m : kPttMethods)
        if (m.name == name) return m.method;
    return std::nullopt;
}

std::string_view ptt_method_name(PttMethod method) {
    for (const NamedPttMethod& m : kPttMethods)
        if (m.method == method) return m.name;
    return {};
}

std::string ptt_method_names(std::string_view before_last) {
    std::string names;
    for (size_t i = 0; i < std::size(kPttMethods); ++i) {
        if (i > 0) names += i + 1 == std::size(kPttMethods) ? before_last : std::string_view(", ");
        names += kPttMethods[i].name;
    }
    return names;
}

}  // namespace host
