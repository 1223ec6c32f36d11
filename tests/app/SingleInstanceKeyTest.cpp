/*
 * Runs SingleInstance::displayKey over a table of platform and display pairs and compares each
 * result with the exact key expected, so the spelling of a key is fixed here as well as its
 * sameness.
 */
#include "SingleInstance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// One display, one key: a second launch on ":0.0" finds the first on ":0". Keys stay file names.
TEST(SingleInstanceKey, OneDisplayHasOneKey) {
    struct Case {
        const char* name;
        const char* platform;
        const char* display;
        std::string key;
    };
    // For xcb a missing screen counts as 0, and colons and slashes turn into underscores: lab:10
    // gives xcb-lab_10.0. The dot in lab.local:2 belongs to the host, so .0 is still added.
    const std::vector<Case> cases = {
        {"X without a screen", "xcb", ":0", "xcb-_0.0"},
        {"X with screen 0", "xcb", ":0.0", "xcb-_0.0"},
        {"another screen stays apart", "xcb", ":0.1", "xcb-_0.1"},
        {"another display", "xcb", ":1", "xcb-_1.0"},
        {"a host's display", "xcb", "lab:10", "xcb-lab_10.0"},
        {"a host's display and screen", "xcb", "lab:10.0", "xcb-lab_10.0"},
        {"no DISPLAY", "xcb", "", "xcb"},
        {"a dotted host without a screen", "xcb", "lab.local:2", "xcb-lab.local_2.0"},
        {"wayland is taken as it is", "wayland", "wayland-0", "wayland-wayland-0"},
        {"offscreen", "offscreen", "", "offscreen"},
        {"a slash is no path", "xcb", "/tmp/x:0", "xcb-_tmp_x_0.0"},
        {"nothing at all", "", "", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SingleInstance::displayKey(c.platform, c.display), c.key);
    }
}

} // namespace
} // namespace veltrane
