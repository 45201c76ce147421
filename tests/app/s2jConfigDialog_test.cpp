// The connection dialog with the ABAP proxy switched on.
#include "app/configDialog.h"
#include "common/cfgManager.h"
#include "common/fernet.h"
#include "common/settings.h"
#include "testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(ProxyConnectionType, OfferedWithTheS2JSettingAndGivesHostAndPort)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // The settings are shared by the whole process, so a copy is taken here and put back at the
    // end.
    const SettingsMap saved = *cfgSnapshot();
    const std::string file = dir.file("connections.yaml");
    SettingsMap m;
    m["connectionsFile"] = YAML::Node(file);
    m["connectionsKey"] = YAML::Node(Fernet::generateKey());
    m["S2J"] = YAML::Node(true);
    // The S2J switch has to be in the settings before the dialog is built, since the test expects
    // the extra type in its list from the start.
    cfgReplace(m);
    cfgManager::prepareCipher(file);

    connConfig input;
    Config d(input);
    // Without `experimental` too: the type row is how the proxy is chosen.
    EXPECT_FALSE(d.driverCombo->isHidden());
    ASSERT_EQ(d.driverCombo->count(), 3);
    EXPECT_EQ(d.driverCombo->itemText(1), "ABAP Proxy");
    d.driverCombo->setCurrentIndex(1);
    // The proxy type takes no user, password or SSL choice, so those fields are locked.
    EXPECT_FALSE(d.userEdit->isEnabled());
    EXPECT_FALSE(d.pwdEdit->isEnabled());
    EXPECT_FALSE(d.sslBox->isEnabled());
    EXPECT_EQ(d.hostLabel->text(), "hostname:port");
    d.hostEdit->setText("127.0.0.1:4242");
    const connConfig c = d.connectionConfig();
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.dbi, "S2J");
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.port, 4242);
    cfgReplace(saved);
}

} // namespace
