/*
 * Keeps the provider's SQL as constants where the text is fixed and as functions where it depends
 * on host or service and on the ess switch. Nothing is executed here.
 */
#include "kpi/sql.h"

namespace sql {

const char* const servicesSystemDB =
    "select host, port, database_name, service_name from sys_databases.m_services order by host, port";
// Selects null as database_name so that both service queries return the same four columns in the
// same order.
const char* const servicesTenant =
    "select host, port, null database_name, service_name from m_services order by host, port";

std::string hostsStatement(bool ess)
{
    // Host rows get an empty port, which is how hType tells them from services. Ports become text
    // because both halves of the union share that column.
    std::string s = "select host, '' port from m_load_history_host\n"
                    "group by host\n"
                    "\n"
                    "union\n"
                    "\n"
                    "select host, to_nvarchar(port) port from m_load_history_service\n"
                    "group by host, port\n"
                    "order by host, port";
    if (!ess)
        return s;
    const std::string from = "m_load_history", to = "_sys_statistics.host_load_history";
    // Replaces only the common prefix, so m_load_history_host becomes
    // _sys_statistics.host_load_history_host. The search resumes behind the inserted text.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// The column order must stay that of KpiDescRow, whose cells are known by position.
const char* const kpiDescriptions = "select\n"
                                    "\tdisplay_hierarchy,\n"
                                    "\tview_name,\n"
                                    "\tcolumn_name,\n"
                                    "\tdisplay_y_scale,\n"
                                    "\tdisplay_name,\n"
                                    "\tdescription,\n"
                                    "\n"
                                    "\tsample_unit,\n"
                                    "\tdisplay_unit,\n"
                                    "\t\n"
                                    "\tdisplay_line_color,\n"
                                    "\tdisplay_line_style\n"
                                    "from m_load_history_info order by display_hierarchy";

std::string loadHistoryTable(bool host, bool ess)
{
    if (ess)
        return host ? "from _sys_statistics.host_load_history_host" : "from _sys_statistics.host_load_history_service";
    return host ? "from m_load_history_host" : "from m_load_history_service";
}

} // namespace sql
