// Load-history columns and their descriptions, as HANA's m_load_history_info
// lists them; and the demo landscape (hosts and services).
#include "demodata.h"

namespace demodata {

namespace {
// Packed as 0xRRGGBB: kOrange, 0xFF8000, is 255 red, 128 green and no blue. Some entries below
// hold the plain decimal number instead: 16711680 equals kRed, 65280 equals kGreen and 255 equals
// kBlue.
constexpr int kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kOrange = 0xFF8000,
              kPurple = 0x8000FF, kTeal = 0x008080, kBrown = 0x804000, kGrey = 0x808080;
}

// The order of this list is the order of the value columns in m_load_history_host and of the
// values generate() hands to its sink. The insert statement names no columns, so table, statement
// and values agree only because all of them walk this list. A table made before a change here has
// to be made anew by fill() before samples are appended.
const std::vector<Column>& hostColumns()
{
    // Each name needs an entry in hostGenerators(), or generate() throws when it looks the name
    // up. Position matters for the values too: the generators of a host share one random sequence
    // and run in this order, so a moved or inserted entry changes the numbers that a given seed
    // produces. MEMORY_RESIDENT stands before MEMORY_USED and therefore sees the memory drift of
    // the previous sample.
    static const std::vector<Column> cols = {
        {"CPU", "1.01", 1, "CPU", "CPU Used by all processes", "%", "%", 16711680, 2},
        {"MEMORY_RESIDENT", "1.02", 10, "Physical Memory Used", "Physical memory used by all processes", "Byte", "MB", kTeal, 2},
        {"MEMORY_TOTAL_RESIDENT", "1.03", 10, "Total Physical Memory Used", "Physical memory used by all processes including other applications", "Byte", "MB", kGrey, 2},
        {"MEMORY_SIZE", "1.04", 10, "Physical Memory Size", "Size of the physical memory of the host", "Byte", "MB", kBrown, 3},
        {"MEMORY_USED", "1.05", 10, "Memory Used", "Memory used by all HANA processes", "Byte", "MB", kGreen, 2},
        {"MEMORY_ALLOCATION_LIMIT", "1.06", 10, "Memory Allocation Limit", "Memory allocation limit of all HANA processes", "Byte", "MB", kRed, 3},
        {"DISK_USED", "1.07", 11, "Disk Used", "Disk space used by the volumes of the host", "Byte", "GB", kPurple, 2},
        {"DISK_SIZE", "1.08", 11, "Disk Size", "Size of the disks of the volumes of the host", "Byte", "GB", kOrange, 3},
        {"NETWORK_IN", "1.09", 12, "Network In", "Bytes read from the network", "Byte/sample", "MB/sec", kBlue, 2},
        {"NETWORK_OUT", "1.10", 12, "Network Out", "Bytes written to the network", "Byte/sample", "MB/sec", kOrange, 2},
        {"SWAP_IN", "1.11", 13, "Swap In", "Bytes swapped in", "Byte/sample", "MB/sec", kPurple, 2},
        {"SWAP_OUT", "1.12", 13, "Swap Out", "Bytes swapped out", "Byte/sample", "MB/sec", kBrown, 2},
    };
    // The list is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    return cols;
}

// As with the hosts, this order fixes table columns, bound parameters and random draws, here for
// m_load_history_service. The names also serve as keys: generate() finds the size and time columns
// of the disk traffic by name and throws if one of them is gone.
const std::vector<Column>& serviceColumns()
{
    // The dotted ids ascend as text as well as by number. That is why the group 2.10, with
    // thirteen entries, pads its last part: 2.10.09 sorts before 2.10.10, while an unpadded 2.10.9
    // would sort after it. Where the unit pair goes from "/sample" to "/sec", the stored number is
    // an amount per sample: 20 MiB of log in a step of 10 seconds is stored as 20971520 bytes and
    // means 2 MiB per second.
    static const std::vector<Column> cols = {
        {"CPU", "2.01", 1, "CPU", "CPU used by the service", "%", "%", kRed, 1},
        {"SYSTEM_CPU", "2.01.1", 1, "System CPU", "CPU used by the service in kernel mode", "%", "%", kOrange, 3},
        {"MEMORY_USED", "2.02", 10, "Memory Used", "Memory used by the service", "Byte", "MB", 65280, 1},
        {"MEMORY_ALLOCATION_LIMIT", "2.03", 10, "Memory Allocation Limit", "Memory allocation limit of the service", "Byte", "MB", kRed, 3},
        {"HANDLE_COUNT", "2.04", 0, "Handles", "Number of open handles of the service", "", "", kBrown, 1},
        {"PING_TIME", "2.05", 0, "Ping Time", "Duration of the ping of the service", "msec", "msec", kGrey, 1},
        {"SWAP_IN", "2.06", 13, "Swap In", "Bytes swapped in for the service", "Byte/sample", "MB/sec", kPurple, 1},
        {"CONNECTION_COUNT", "2.10.01", 0, "Open Connections", "Number of open SQL connections", "", "", kBlue, 1},
        {"INTERNAL_CONNECTION_COUNT", "2.10.02", 0, "Internal Connections", "Number of internal SQL connections", "", "", kTeal, 1},
        {"EXTERNAL_CONNECTION_COUNT", "2.10.03", 0, "External Connections", "Number of external SQL connections", "", "", kPurple, 1},
        {"IDLE_CONNECTION_COUNT", "2.10.04", 0, "Idle Connections", "Number of idle SQL connections", "", "", kGrey, 1},
        {"TRANSACTION_COUNT", "2.10.05", 0, "Open Transactions", "Number of open transactions", "", "", kOrange, 1},
        {"INTERNAL_TRANSACTION_COUNT", "2.10.06", 0, "Internal Transactions", "Number of internal transactions", "", "", kTeal, 1},
        {"EXTERNAL_TRANSACTION_COUNT", "2.10.07", 0, "External Transactions", "Number of external transactions", "", "", kPurple, 1},
        {"USER_TRANSACTION_COUNT", "2.10.08", 0, "User Transactions", "Number of user transactions", "", "", kBrown, 1},
        {"BLOCKED_TRANSACTION_COUNT", "2.10.09", 0, "Blocked Transactions", "Number of blocked transactions", "", "", kRed, 1},
        {"STATEMENT_COUNT", "2.10.10", 0, "Executed Statements", "Number of executed statements", "stmt/sample", "stmt/sec", kGreen, 1},
        {"COMMIT_ID_RANGE", "2.10.11", 14, "Commit ID Range", "Range of commit ids held by open snapshots", "", "", kBlue, 3},
        {"MVCC_VERSION_COUNT", "2.10.12", 14, "Versions", "Number of MVCC versions", "", "", kOrange, 3},
        {"PENDING_SESSION_COUNT", "2.10.13", 14, "Pending Sessions", "Number of sessions waiting for execution", "", "", kRed, 3},
        {"RECORD_LOCK_COUNT", "2.11.1", 14, "Acquired Record Locks", "Number of acquired record locks", "", "", kPurple, 1},
        {"CS_READ_COUNT", "2.12.1", 0, "Read Requests", "Number of column store read requests", "req/sample", "req/sec", kBlue, 1},
        {"CS_WRITE_COUNT", "2.12.2", 0, "Write Requests", "Number of column store write requests", "req/sample", "req/sec", kOrange, 1},
        {"CS_MERGE_COUNT", "2.12.3", 0, "Merge Requests", "Number of column store delta merges", "req/sample", "req/sec", kGreen, 1},
        {"CS_UNLOAD_COUNT", "2.12.4", 0, "Unloads", "Number of column store unloads", "req/sample", "req/sec", kRed, 1},
        {"ACTIVE_THREAD_COUNT", "2.13.1", 0, "Active Threads", "Number of active threads", "", "", 255, 1},
        {"WAITING_THREAD_COUNT", "2.13.2", 0, "Waiting Threads", "Number of waiting threads", "", "", kRed, 1},
        {"TOTAL_THREAD_COUNT", "2.13.3", 0, "Total Threads", "Total number of threads", "", "", kGrey, 3},
        {"ACTIVE_SQL_EXECUTOR_COUNT", "2.13.4", 0, "Active SqlExecutors", "Number of active SQL executor threads", "", "", kTeal, 1},
        {"WAITING_SQL_EXECUTOR_COUNT", "2.13.5", 0, "Waiting SqlExecutors", "Number of waiting SQL executor threads", "", "", kOrange, 1},
        {"TOTAL_SQL_EXECUTOR_COUNT", "2.13.6", 0, "Total SqlExecutors", "Total number of SQL executor threads", "", "", kBrown, 3},
        {"DATA_WRITE_SIZE", "2.20.1", 15, "Data Write Size", "Bytes written to the data volume", "Byte/sample", "MB/sec", kBlue, 1},
        {"DATA_WRITE_TIME", "2.20.2", 16, "Data Write Time", "Time spent writing to the data volume", "usec/sample", "sec/sec", kBlue, 3},
        {"LOG_WRITE_SIZE", "2.20.3", 15, "Log Write Size", "Bytes written to the log volume", "Byte/sample", "MB/sec", kOrange, 1},
        {"LOG_WRITE_TIME", "2.20.4", 16, "Log Write Time", "Time spent writing to the log volume", "usec/sample", "sec/sec", kOrange, 3},
        {"DATA_READ_SIZE", "2.20.5", 15, "Data Read Size", "Bytes read from the data volume", "Byte/sample", "MB/sec", kGreen, 1},
        {"DATA_READ_TIME", "2.20.6", 16, "Data Read Time", "Time spent reading from the data volume", "usec/sample", "sec/sec", kGreen, 3},
        {"LOG_READ_SIZE", "2.20.7", 15, "Log Read Size", "Bytes read from the log volume", "Byte/sample", "MB/sec", kPurple, 1},
        {"LOG_READ_TIME", "2.20.8", 16, "Log Read Time", "Time spent reading from the log volume", "usec/sample", "sec/sec", kPurple, 3},
        {"DATA_BACKUP_WRITE_SIZE", "2.21.1", 15, "Data Backup Write Size", "Bytes written by data backups", "Byte/sample", "MB/sec", kTeal, 1},
        {"DATA_BACKUP_WRITE_TIME", "2.21.2", 16, "Data Backup Write Time", "Time spent writing data backups", "usec/sample", "sec/sec", kTeal, 3},
        {"LOG_BACKUP_WRITE_SIZE", "2.21.3", 15, "Log Backup Write Size", "Bytes written by log backups", "Byte/sample", "MB/sec", kBrown, 1},
        {"LOG_BACKUP_WRITE_TIME", "2.21.4", 16, "Log Backup Write Time", "Time spent writing log backups", "usec/sample", "sec/sec", kBrown, 3},
        {"MUTEX_COLLISION_COUNT", "2.30.1", 0, "Mutex Collisions", "Number of mutex collisions", "col/sample", "col/sec", kRed, 1},
        {"READ_WRITE_LOCK_COLLISION_COUNT", "2.30.2", 0, "Read/Write Lock Collisions", "Number of read/write lock collisions", "col/sample", "col/sec", kOrange, 1},
        {"ADMISSION_CONTROL_ADMIT_COUNT", "2.40.1", 17, "Admitted Requests", "Requests admitted by session admission control", "req/sample", "req/sec", kGreen, 1},
        {"ADMISSION_CONTROL_REJECT_COUNT", "2.40.2", 17, "Rejected Requests", "Requests rejected by session admission control", "req/sample", "req/sec", kRed, 1},
        {"ADMISSION_CONTROL_QUEUE_SIZE", "2.40.3", 17, "Queued Requests", "Requests queued by session admission control", "req/sample", "req/sec", kOrange, 1},
        {"ADMISSION_CONTROL_WAIT_TIME", "2.40.4", 0, "Admission Wait Time", "Time requests waited in the admission queue", "usec/sample", "sec/sec", kPurple, 1},
    };
    return cols;
}

// Headings for the groups of serviceColumns(). A heading belongs to the columns whose id continues
// its own after a dot: "2.12" covers 2.12.1 to 2.12.4.
const std::vector<Header>& serviceHeaders()
{
    // The columns from 2.01 to 2.06 have no heading here. A new group of ids needs its own entry,
    // as nothing derives headings from the columns.
    static const std::vector<Header> h = {
        {"2.10", "SQL"},         {"2.11", "Row Store"},   {"2.12", "Column Store"},
        {"2.13", "Threads"},     {"2.20", "Persistence"}, {"2.21", "Backup"},
        {"2.30", "Synchronization Primitives"},           {"2.40", "Session Admission Control"},
    };
    return h;
}

// Host names go into the seed of each random sequence, so renaming a host changes its values and
// those of its services, not just the text in the tables.
const std::vector<std::string>& hosts()
{
    // The host of each entry in services() is spelled exactly as here; the two lists are joined by
    // nothing but this text.
    static const std::vector<std::string> h = {"hana01", "hana02"};
    return h;
}

// Host and port together identify a service: they are stored with each sample and seed its random
// sequence. Two entries with the same pair would draw the same random numbers.
const std::vector<Service>& services()
{
    // The last value is the work share that scales most service figures. At the daily peak the
    // mean number of open connections is share * 300: 300 for the indexserver with 1.0, 210 for
    // the one with 0.7 and 9 for the xsengine with 0.03.
    static const std::vector<Service> s = {
        {"hana01", 30001, "nameserver", "SYSTEMDB", 0.06},
        {"hana01", 30003, "indexserver", "SYSTEMDB", 0.15},
        {"hana01", 30007, "xsengine", "SYSTEMDB", 0.03},
        {"hana01", 30040, "indexserver", "HXE", 1.0},
        {"hana01", 30043, "xsengine", "HXE", 0.05},
        {"hana02", 30001, "nameserver", "SYSTEMDB", 0.04},
        {"hana02", 30041, "indexserver", "HXE", 0.7},
        {"hana02", 30042, "scriptserver", "HXE", 0.1},
    };
    return s;
}

}  // namespace demodata
