#pragma once
// Fixed SQL texts of the database provider.
#include <string>

namespace sql {

// Services of all databases (connected to the system database) or of this one.
extern const char* const servicesSystemDB;
extern const char* const servicesTenant;
// Hosts and services that have load history; ess: the statistics server's tables.
std::string hostsStatement(bool ess);
// The load-history descriptions.
extern const char* const kpiDescriptions;
// "from m_load_history_host" / "..._service", or the statistics server's tables.
std::string loadHistoryTable(bool host, bool ess);

} // namespace sql
