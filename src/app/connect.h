#pragma once
// Connecting the chart to databases: the dialog step and the saved KPI
// selection of the layout, shared by the window's connection handlers.
#include "db/connConfig.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class QWidget;
class Layout;

// The connection dialog: (configuration, Connect pressed). Defaults to the
// modal "Connection details" dialog; tests replace it.
using ConnectDialog = std::function<std::pair<connConfig, bool>(connConfig& input, QWidget* parent)>;
void setConnectDialog(ConnectDialog dialog);
std::pair<connConfig, bool> runConnectDialog(connConfig& input, QWidget* parent);

// The KPIs saved in the layout per host key ("host:port" -> names), or nullopt
// when the layout holds none.
std::optional<std::map<QString, QStringList>> savedKpis(const Layout* layout);

struct ProviderProperties;
// The chart tab's name after a primary connect: "user@SID", or the file name of
// a SQLite source.
QString chartTabName(const connConfig& conf, const ProviderProperties& props);
