// Date doubles at the edges of the platform's range (years 100 to 9999) and beyond it.
#include "core/db/DbDate.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(DbDateTest, DatesOutsideThePlatformRangeGiveTheEpoch) {
    const QString epoch = QStringLiteral("1899-12-30 00:00:00");
    const struct {
        double date;
        const char* text;
    } cases[] = {
        {-657434.0, "0100-01-01 00:00:00"},
        {-657434.5, "0100-01-01 12:00:00"},
        {2958465.0, "9999-12-31 00:00:00"},
        {2958465.5, "9999-12-31 12:00:00"},
        {-657435.0, nullptr},
        {2958466.0, nullptr},
        {2958465.9999999, nullptr}, // rounds up into the year 10000
        {1e18, nullptr},            // whole days times 86400 overflow 64 bits
        {-1e18, nullptr},
        {std::numeric_limits<double>::max(), nullptr},
        {std::numeric_limits<double>::lowest(), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(OleDateToDbText(c.date), c.text ? QString::fromLatin1(c.text) : epoch);
    }
}

} // namespace
