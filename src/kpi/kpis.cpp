/*
 * Holds the load-history descriptions as one constant table of string literals and gives it out in
 * three forms: the table itself, a fresh copy in the QVariant rows that initKPIDescriptions takes,
 * and a search for a single row by view and column. The functions only read the table, so they
 * need no call order among themselves. Rows come out in the order they are written, since nothing
 * here sorts them. The table is filled during static initialisation, so the initialiser of a
 * global in another source file must not count on it.
 */
#include "kpi/kpis.h"

namespace {
// H and S shorten the two view names so that the table's columns line up, and both are undefined
// right after it to keep such short macros out of the code below. A cell's position alone gives
// its meaning, so a new row needs its ten texts in the same order. Line colours are RGB numbers
// written in decimal: 16711680 is 0xFF0000, red, and 65280 is 0x00FF00, green. With nsStyle's
// numbering the host CPU line (style 2) is dashed red, while the service CPU line (style 1) is
// solid red.
#define H "M_LOAD_HISTORY_HOST"
// Hierarchy numbers are ordered part by part, not as text: 2.10.10 stands after 2.10.9, where a
// text sort would put it before 2.10.2. The fourth cell is the scaling group. clarifyGroups throws
// when the KPIs of one group differ in their units, so a row added to group 15 needs Byte/sample
// and MB/sec like its neighbours, and one added to group 16 needs usec/sample and sec/sec. Group 0
// is different: its rows mix units, for example msec for the ping time and stmt/sec for the
// statements.
#define S "M_LOAD_HISTORY_SERVICE"
// clang-format off
const std::vector<KpiDescText> g_rows = {
    {"1",       "", "", "", "Host", "Host", "", "", "", ""},
    {"1.01",    H, "CPU",                    "1",  "CPU",                    "CPU Used by all processes",                    "%",           "%",       "16711680", "2"},
    {"1.02",    H, "MEMORY_RESIDENT",        "10", "Database Resident",      "Physical memory used by the database processes", "Byte",      "MB",      "32768",    "2"},
    {"1.03",    H, "MEMORY_TOTAL_RESIDENT",  "10", "Total Resident",         "Physical memory used by all processes",        "Byte",        "MB",      "8421376",  "2"},
    {"1.04",    H, "MEMORY_SIZE",            "10", "Physical Memory",        "Physical memory of the host",                  "Byte",        "MB",      "8421504",  "3"},
    {"1.05",    H, "MEMORY_USED",            "10", "Memory Used",            "Memory used by the database",                  "Byte",        "MB",      "65280",    "2"},
    {"1.06",    H, "MEMORY_ALLOCATION_LIMIT","10", "Allocation Limit",       "Memory allocation limit of the database",      "Byte",        "MB",      "16744448", "3"},
    {"1.07",    H, "DISK_USED",              "11", "Disk Used",              "Disk space used on the data and log volumes",  "Byte",        "GB",      "8388736",  "2"},
    {"1.08",    H, "DISK_SIZE",              "11", "Disk Size",              "Size of the data and log volumes",             "Byte",        "GB",      "12632256", "3"},
    {"1.09",    H, "NETWORK_IN",             "12", "Network In",             "Bytes received over the network",              "Byte/sample", "MB/sec",  "33023",    "2"},
    {"1.10",    H, "NETWORK_OUT",            "12", "Network Out",            "Bytes sent over the network",                  "Byte/sample", "MB/sec",  "16744576", "2"},
    {"1.11",    H, "SWAP_IN",                "13", "Swap In",                "Bytes read from swap",                         "Byte/sample", "MB/sec",  "8388863",  "4"},
    {"1.12",    H, "SWAP_OUT",               "13", "Swap Out",               "Bytes written to swap",                        "Byte/sample", "MB/sec",  "16711935", "4"},
    {"2",       "", "", "", "Service", "Service", "", "", "", ""},
    {"2.01",    S, "CPU",                    "1",  "CPU",                    "CPU used by the service",                      "%",           "%",       "16711680", "1"},
    {"2.01.1",  S, "SYSTEM_CPU",             "1",  "System CPU",             "CPU used by the operating system for the service", "%",       "%",       "8388608",  "3"},
    {"2.02",    S, "MEMORY_USED",            "10", "Memory Used",            "Memory used by the service",                   "Byte",        "MB",      "65280",    "1"},
    {"2.03",    S, "MEMORY_ALLOCATION_LIMIT","10", "Allocation Limit",       "Memory allocation limit of the service",       "Byte",        "MB",      "16744448", "3"},
    {"2.04",    S, "HANDLE_COUNT",           "0",  "Handles",                "Open handles of the service",                  "",            "",        "8421440",  "1"},
    {"2.05",    S, "PING_TIME",              "0",  "Ping Time",              "Duration of the statistics ping",              "msec",        "msec",    "10506797", "1"},
    {"2.06",    S, "SWAP_IN",                "13", "Swap In",                "Bytes read from swap by the service",          "Byte/sample", "MB/sec",  "8388863",  "4"},
    {"2.10",    "", "", "", "SQL", "SQL", "", "", "", ""},
    {"2.10.1",  S, "CONNECTION_COUNT",       "0",  "Connections",            "Open SQL connections",                         "",            "",        "32896",    "1"},
    {"2.10.2",  S, "INTERNAL_CONNECTION_COUNT","0","Internal Connections",   "Open internal connections",                    "",            "",        "4251856",  "3"},
    {"2.10.3",  S, "EXTERNAL_CONNECTION_COUNT","0","External Connections",   "Open external connections",                    "",            "",        "2142890",  "2"},
    {"2.10.4",  S, "IDLE_CONNECTION_COUNT",  "0",  "Idle Connections",       "Idle SQL connections",                         "",            "",        "11119017", "4"},
    {"2.10.5",  S, "TRANSACTION_COUNT",      "0",  "Transactions",           "Open transactions",                            "",            "",        "9109504",  "1"},
    {"2.10.6",  S, "INTERNAL_TRANSACTION_COUNT","0","Internal Transactions", "Open internal transactions",                   "",            "",        "13458524", "3"},
    {"2.10.7",  S, "EXTERNAL_TRANSACTION_COUNT","0","External Transactions", "Open external transactions",                   "",            "",        "16032864", "2"},
    {"2.10.8",  S, "USER_TRANSACTION_COUNT", "0",  "User Transactions",      "Open user transactions",                       "",            "",        "16753920", "2"},
    {"2.10.9",  S, "BLOCKED_TRANSACTION_COUNT","0","Blocked Transactions",   "Transactions waiting for a lock",              "",            "",        "16711680", "1"},
    {"2.10.10", S, "STATEMENT_COUNT",        "0",  "Statements",             "Executed statements",                          "stmt/sample", "stmt/sec","255",      "1"},
    {"2.10.11", S, "COMMIT_ID_RANGE",        "14", "Commit ID Range",        "Range between the oldest and the newest commit id", "",       "",        "8388736",  "2"},
    {"2.10.12", S, "MVCC_VERSION_COUNT",     "14", "MVCC Versions",          "Row versions kept for consistent reads",       "",            "",        "12092939", "2"},
    {"2.10.13", S, "PENDING_SESSION_COUNT",  "14", "Pending Sessions",       "Sessions waiting to be processed",             "",            "",        "14381203", "3"},
    {"2.11",    "", "", "", "Row Store", "Row Store", "", "", "", ""},
    {"2.11.1",  S, "RECORD_LOCK_COUNT",      "14", "Record Locks",           "Acquired record locks",                        "",            "",        "10824234", "1"},
    {"2.12",    "", "", "", "Column Store", "Column Store", "", "", "", ""},
    {"2.12.1",  S, "CS_READ_COUNT",          "0",  "Read Requests",          "Read requests on column store tables",         "req/sample",  "req/sec", "3329330",  "1"},
    {"2.12.2",  S, "CS_WRITE_COUNT",         "0",  "Write Requests",         "Write requests on column store tables",        "req/sample",  "req/sec", "16729344", "1"},
    {"2.12.3",  S, "CS_MERGE_COUNT",         "0",  "Merge Requests",         "Delta merges of column store tables",          "req/sample",  "req/sec", "9662683",  "2"},
    {"2.12.4",  S, "CS_UNLOAD_COUNT",        "0",  "Unload Requests",        "Unloads of column store tables",               "req/sample",  "req/sec", "13789470", "3"},
    {"2.13",    "", "", "", "Threads", "Threads", "", "", "", ""},
    {"2.13.1",  S, "ACTIVE_THREAD_COUNT",    "0",  "Active Threads",         "Threads that are working",                     "",            "",        "255",      "1"},
    {"2.13.2",  S, "WAITING_THREAD_COUNT",   "0",  "Waiting Threads",        "Threads that are waiting",                     "",            "",        "16753920", "1"},
    {"2.13.3",  S, "TOTAL_THREAD_COUNT",     "0",  "Total Threads",          "All threads of the service",                   "",            "",        "8421504",  "3"},
    {"2.13.4",  S, "ACTIVE_SQL_EXECUTOR_COUNT","0","Active SQL Executors",   "SQL executor threads that are working",        "",            "",        "6737151",  "2"},
    {"2.13.5",  S, "WAITING_SQL_EXECUTOR_COUNT","0","Waiting SQL Executors", "SQL executor threads that are waiting",        "",            "",        "16766720", "2"},
    {"2.13.6",  S, "TOTAL_SQL_EXECUTOR_COUNT","0", "Total SQL Executors",    "All SQL executor threads",                     "",            "",        "12632256", "4"},
    {"2.20",    "", "", "", "Persistence", "Persistence", "", "", "", ""},
    {"2.20.1",  S, "DATA_WRITE_SIZE",        "15", "Data Write Size",        "Bytes written to the data volume",             "Byte/sample", "MB/sec",  "3978097",  "1"},
    {"2.20.2",  S, "DATA_WRITE_TIME",        "16", "Data Write Time",        "Time spent writing to the data volume",        "usec/sample", "sec/sec", "3978097",  "3"},
    {"2.20.3",  S, "LOG_WRITE_SIZE",         "15", "Log Write Size",         "Bytes written to the log volume",              "Byte/sample", "MB/sec",  "16737095", "1"},
    {"2.20.4",  S, "LOG_WRITE_TIME",         "16", "Log Write Time",         "Time spent writing to the log volume",         "usec/sample", "sec/sec", "16737095", "3"},
    {"2.20.5",  S, "DATA_READ_SIZE",         "15", "Data Read Size",         "Bytes read from the data volume",              "Byte/sample", "MB/sec",  "4620980",  "2"},
    {"2.20.6",  S, "DATA_READ_TIME",         "16", "Data Read Time",         "Time spent reading from the data volume",      "usec/sample", "sec/sec", "4620980",  "4"},
    {"2.20.7",  S, "LOG_READ_SIZE",          "15", "Log Read Size",          "Bytes read from the log volume",               "Byte/sample", "MB/sec",  "14315734", "2"},
    {"2.20.8",  S, "LOG_READ_TIME",          "16", "Log Read Time",          "Time spent reading from the log volume",       "usec/sample", "sec/sec", "14315734", "4"},
    {"2.21",    "", "", "", "Backup", "Backup", "", "", "", ""},
    {"2.21.1",  S, "DATA_BACKUP_WRITE_SIZE", "15", "Data Backup Write Size", "Bytes written by data backups",                "Byte/sample", "MB/sec",  "8388736",  "1"},
    {"2.21.2",  S, "DATA_BACKUP_WRITE_TIME", "16", "Data Backup Write Time", "Time spent writing data backups",              "usec/sample", "sec/sec", "8388736",  "3"},
    {"2.21.3",  S, "LOG_BACKUP_WRITE_SIZE",  "15", "Log Backup Write Size",  "Bytes written by log backups",                 "Byte/sample", "MB/sec",  "13468991", "1"},
    {"2.21.4",  S, "LOG_BACKUP_WRITE_TIME",  "16", "Log Backup Write Time",  "Time spent writing log backups",               "usec/sample", "sec/sec", "13468991", "3"},
    {"2.30",    "", "", "", "Synchronization Primitives", "Synchronization Primitives", "", "", "", ""},
    {"2.30.1",  S, "MUTEX_COLLISION_COUNT",  "0",  "Mutex Collisions",       "Collisions on mutexes",                        "col/sample",  "col/sec", "16711935", "1"},
    {"2.30.2",  S, "READ_WRITE_LOCK_COLLISION_COUNT","0","Read/Write Lock Collisions","Collisions on read/write locks",     "col/sample",  "col/sec", "8388863",  "2"},
    {"2.40",    "", "", "", "Session Admission Control", "Session Admission Control", "", "", "", ""},
    {"2.40.1",  S, "ADMISSION_CONTROL_ADMIT_COUNT","17","Admitted Requests",  "Requests admitted by admission control",       "req/sample",  "req/sec", "32768",    "1"},
    {"2.40.2",  S, "ADMISSION_CONTROL_REJECT_COUNT","17","Rejected Requests", "Requests rejected by admission control",       "req/sample",  "req/sec", "16711680", "1"},
    {"2.40.3",  S, "ADMISSION_CONTROL_QUEUE_SIZE","17","Queued Requests",     "Requests waiting in the admission queue",      "req/sample",  "req/sec", "16753920", "2"},
    {"2.40.4",  S, "ADMISSION_CONTROL_WAIT_TIME","0","Admission Wait Time",   "Time requests waited for admission",           "usec/sample", "sec/sec", "8421504",  "3"},
};
// clang-format on
#undef H
#undef S
} // namespace

// Hands out the table itself, not a copy, so the call costs nothing and the caller must not modify
// or free what it gets. The cells point to string literals, which live as long as the program.
const std::vector<KpiDescText>& kpis()
{
    return g_rows;
}

// Builds a new set of rows on each call, so the caller owns the result and may change it or move
// rows out of it, as sqliteHosts does, without touching the table. Every cell becomes a text,
// including the numeric ones: the colour arrives as the QString "16711680" and the style as "2",
// so a reader has to convert them. A cell without text becomes an empty QString, not a null
// QVariant, although the row type would allow null.
std::vector<KpiDescRow> kpiDescRows()
{
    std::vector<KpiDescRow> out;
    // The final size is known, so one allocation is enough and no finished row has to be moved
    // while the vector grows.
    out.reserve(g_rows.size());
    for (const KpiDescText& t : g_rows) {
        KpiDescRow r;
        // Copies cell by cell at the same index, which works because both row types are arrays of
        // ten. If the number of columns changes, both types must change together, or this loop
        // would write past the end of the shorter row or leave cells unset.
        for (size_t i = 0; i < t.size(); ++i)
            r[i] = QString::fromUtf8(t[i]);
        // The row is local to one pass of the loop, so its ten variants can be moved out instead
        // of copied.
        out.push_back(std::move(r));
    }
    return out;
}

// Scans from the top and returns the first row in which both names match. The column alone would
// not do, because CPU, MEMORY_USED, MEMORY_ALLOCATION_LIMIT and SWAP_IN exist for hosts and for
// services. For example, "m_load_history_service" with "cpu" passes over row 1.01, whose view
// differs, and returns row 2.01. A second row with the same pair further down would never be
// found. The returned pointer leads into the constant table, so it is not to be deleted.
const KpiDescText* kpiDescRow(const QString& view, const QString& column)
{
    // QLatin1String wraps the literal without building a QString per row, which keeps the scan
    // cheap. It reads the bytes as Latin-1 while kpiDescRows decodes them as UTF-8; the two agree
    // as long as view and column names are plain ASCII.
    for (const KpiDescText& t : g_rows)
        if (view.compare(QLatin1String(t[1]), Qt::CaseInsensitive) == 0 &&
            column.compare(QLatin1String(t[2]), Qt::CaseInsensitive) == 0)
            return &t;
    // Callers must check for this result: PING_TIME, for instance, is listed for services only, so
    // asking for it in the host view ends here.
    return nullptr;
}
