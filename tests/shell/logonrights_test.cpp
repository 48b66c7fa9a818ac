#include "shell/mainfrm.h"

#include "foundation/universal.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t bit(int n)
{
    return std::uint16_t(1u << n);
}

TEST(LogonRights, AttributeTextsGiveLevelsAndRights)
{
    // Everything but alarms and the two video blocks.
    constexpr std::uint16_t forced = 0x7FFF & ~(bit(ufalarms) | bit(ufblocklivevideo) | bit(ufblockreplayvideo));
    struct Case {
        const char* hex;
        std::uint8_t userlevel, functionlevel;
        std::uint16_t functions;
    };
    const Case cases[] = {
        // 1111 0000 0000 0000: system administrator, no characters set.
        {"F000", ulsystem, fladministrator, forced},
        // 1111 1111 1111 1111 1111 ...: the three follow their characters.
        {"FFFFF0", ulsystem, fladministrator, 0x7FFF},
        // 1110 0000 1000 1100 1000 0000: system supervisor with alarms and live block.
        {"E08C80", ulsystem, flsupervisor, std::uint16_t(forced | bit(ufalarms) | bit(ufblocklivevideo))},
        // 1010 ...: agent supervisor.
        {"A000", ulagent, flsupervisor, forced},
        // 1001 ...: agent operator gets only its characters.
        {"9C00", ulagent, floperator, std::uint16_t(bit(ufadmin) | bit(ufassetmanage))},
        // 0111 0000: organisation administrator also gets ufadmin.
        {"7000", ulorg, fladministrator, bit(ufadmin)},
        // 0101 0100 0000 0001 ...: organisation operator, exactly its characters.
        {"5401", ulorg, floperator, std::uint16_t(bit(ufassetmanage) | bit(ufsendsms))},
        // 0000: user level customer.
        {"0F", uluser, flcustomer, std::uint16_t(bit(ufadmin) | bit(ufassetmanage) | bit(uforgadmin) | bit(ufPOIAOI))},
        // An odd number of digits is read with a "0" in front: "F00" is "0F00".
        {"F00", uluser, flcustomer, std::uint16_t(bit(ufadmin) | bit(ufassetmanage) | bit(uforgadmin) | bit(ufPOIAOI))},
        {"", uluser, flcustomer, 0},
    };
    for (const Case& c : cases) {
        const alogonrights r = derivelogonrights(QString::fromLatin1(c.hex));
        EXPECT_EQ(r.userlevel, c.userlevel) << c.hex;
        EXPECT_EQ(r.functionlevel, c.functionlevel) << c.hex;
        EXPECT_EQ(r.userfunctions, c.functions) << c.hex;
    }
    EXPECT_EQ(derivelogonrights("5401").attributes, "0101010000000001");
}

TEST(LogonRights, MenusFollowTheLevels)
{
    EXPECT_TRUE(setupmenuvisible(ulsystem, fltechnician));
    EXPECT_FALSE(debugmenuvisible(ulsystem, fltechnician));
    EXPECT_TRUE(setupmenuvisible(ulagent, flsupervisor));
    EXPECT_FALSE(debugmenuvisible(ulagent, fladministrator));
    EXPECT_TRUE(debugmenuvisible(ulsystem, fladministrator));
    EXPECT_FALSE(setupmenuvisible(ulorg, fladministrator));
    EXPECT_FALSE(debugmenuvisible(ulorg, fladministrator));
    EXPECT_FALSE(setupmenuvisible(ulsystem, floperator));

    EXPECT_TRUE(googleapikeyvisible(ulagent, fladministrator, 0));
    EXPECT_FALSE(googleapikeyvisible(ulsystem, flsupervisor, 0));
    EXPECT_TRUE(googleapikeyvisible(ulsystem, flsupervisor, bit(ufadmin)));
    EXPECT_TRUE(googleapikeyvisible(ulorg, fladministrator, bit(ufadmin)));
    EXPECT_FALSE(googleapikeyvisible(ulorg, floperator, bit(ufadmin)));
    EXPECT_FALSE(googleapikeyvisible(uluser, fladministrator, bit(ufadmin)));
}

} // namespace
