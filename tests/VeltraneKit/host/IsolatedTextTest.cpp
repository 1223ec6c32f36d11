#include "host/IsolatedText.hpp"

#include <gtest/gtest.h>

using veltrane::isolated;

#define FSI "\xE2\x81\xA8"
#define PDI "\xE2\x81\xA9"
#define RLI "\xE2\x81\xA7"
#define LRI "\xE2\x81\xA6"
#define RLO "\xE2\x80\xAE"

TEST(IsolatedText, ANameEndsItsDirectionWhereItEnds) {
    struct Case { const char* name; const char* shown; };
    const Case cases[] = {
        {"", FSI PDI},
        {"Lab", FSI "Lab" PDI},
        {"cap" RLO "evil.pcap", FSI "cap" RLO "evil.pcap" PDI}, // the override ends at our pop
        {"a" PDI "b", FSI "ab" PDI},                          // would close ours early
        {"a" RLI "b", FSI "a" RLI "b" PDI PDI},               // left open: closed before ours
        {"a" LRI "b" PDI PDI "c", FSI "a" LRI "b" PDI "c" PDI},
        {"\xE2\x81\xA5x\xE2\x81", FSI "\xE2\x81\xA5x\xE2\x81" PDI}, // no isolate mark, a cut one
    };
    for (const auto& c : cases) EXPECT_EQ(isolated(c.name), c.shown) << c.name;
}
