#pragma once
// How the transmitter is keyed, and the names --ptt knows the ways by: the
// options check a name against this table, the help lists it, and the
// power-on maps the name to the method through it.
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class PttMethod { vox, cat, rts, dtr, cm108 };

// The method called `name` ("cat", "rts", ...); none for any other name.
std::optional<PttMethod> ptt_method_named(std::string_view name);
std::string_view ptt_method_name(PttMethod method);
// Every name in the table's order, joined by ", " and by `before_last`
// before the last: "cat, rts, dtr, cm108 or vox" with " or ".
std::string ptt_method_names(std::string_view before_last);

}  // namespace host
