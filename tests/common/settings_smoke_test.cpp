/*
 * Checks that a null setting reads as 0 while an absent one gives the default.
 */
#include "common/settings.h"
#include <gtest/gtest.h>

TEST(Settings, PresentNullIsNotMissing)
{
    SettingsMap m;
    m["a"] = YAML::Node(YAML::NodeType::Null);
    cfgReplace(m);
    EXPECT_EQ(cfg<int>("a", 7), 0);
    EXPECT_EQ(cfg<int>("b", 7), 7);
    cfgReplace({});
}
