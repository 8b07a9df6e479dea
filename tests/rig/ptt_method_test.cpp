// The --ptt names: each names its method and back, only exactly as written,
// and listed in the order the help and the messages give them.
#include "station/rig/ptt_method.h"

#include <gtest/gtest.h>

namespace {

using host::PttMethod;

TEST(PttMethodNames, EachNameGivesItsMethodAndBack) {
    for (PttMethod m : {PttMethod::cat, PttMethod::rts, PttMethod::dtr, PttMethod::cm108, PttMethod::vox}) {
        const std::string_view name = host::ptt_method_name(m);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(host::ptt_method_named(name), m) << name;
    }
    for (std::string_view other : {"", "CAT", "cat ", "rt", "none"})
        EXPECT_EQ(host::ptt_method_named(other), std::nullopt) << '"' << other << '"';
}

TEST(PttMethodNames, JoinedForTheHelpAndTheMessages) {
    EXPECT_EQ(host::ptt_method_names(" or "), "cat, rts, dtr, cm108 or vox");
    EXPECT_EQ(host::ptt_method_names(", "), "cat, rts, dtr, cm108, vox");
}

}  // namespace
