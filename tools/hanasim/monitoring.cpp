// HANA's monitoring views with the columns and types of HANA's documentation,
// filled with demo rows for the demo's two hosts and eight services.
#include "catalog.h"

#include "demodata.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

namespace hanasim {

namespace {

// Without LL the shifts and the products built on them would be done in int, which the sizes below
// exceed.
constexpr long long kGiB = 1LL << 30;
constexpr long long kMiB = 1LL << 20;
constexpr long long kHostMemory = 512 * kGiB;  // mem_phys of m_host_information

std::string n(long long v) { return std::to_string(v); }

// SQL literal for a time in epoch seconds, already quoted, so callers splice it into a row as it
// is.
std::string t(long long epoch) { return sqlQuote(demodata::localTimeText(std::time_t(epoch))); }

// The rows of a table: drop, create, insert.
void table(sqlite3* db, const std::string& name, const std::string& columns)
{
    // Dropping first lets the tables be built again in a database that already has them; their old
    // rows are lost.
    execSql(db, "drop table if exists " + name);
    execSql(db, "create table " + name + " (" + columns + ")");
}

// Each row is the finished text of a VALUES list, so strings must already have gone through
// sqlQuote. No column names are given: the values must follow the column order of the table's
// definition, and SQLite refuses a row with a different number of them.
void insert(sqlite3* db, const std::string& name, const std::vector<std::string>& rows)
{
    for (const std::string& r : rows)
        execSql(db, "insert into " + name + " values (" + r + ")");
}

// What a service holds in memory: a little for every service, most by the tenant's indexservers.
long long usedMemory(const demodata::Service& s) { return 2 * kGiB + (long long)(s.load * 180.0 * double(kGiB)); }

// Sum of usedMemory over the services on one host, 0 for a host without services. Memory limits,
// data volume sizes and host utilization are all derived from it, which keeps the views consistent
// with each other.
long long hostUsed(const std::string& host)
{
    long long sum = 0;
    for (const demodata::Service& s : demodata::services())
        if (s.host == host)
            sum += usedMemory(s);
    return sum;
}

// The id depends on the position in demodata::services(): index 2 gives 4202. Callers must
// therefore pass the index in that list, not a count of their own, or the views no longer agree on
// a service's process.
int processId(size_t serviceIndex) { return 4200 + int(serviceIndex); }  // as in m_services

// An indexserver outside SYSTEMDB; m_service_memory gives these more shared memory than the other
// services.
bool tenantIndexserver(const demodata::Service& s) { return s.serviceName == "indexserver" && s.databaseName != "SYSTEMDB"; }

const long long kStartAgo = 86400 * 3;  // the services started with the database (m_database)

}  // namespace

// MD5 of the statement text as 32 lower case hex digits, which fits the varchar(32) of
// statement_hash. The text is hashed as it stands, so a change in case or spacing gives another
// hash.
std::string statementHash(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < len; ++i) {
        // High half of the byte first, then the low half: 0xA7 becomes "a7". The bytes are
        // unsigned, so the shift gives an index from 0 to 15.
        r += hex[digest[i] >> 4];
        r += hex[digest[i] & 15];
    }
    return r;
}

// Lower case names of the views that depend on sessions; createMonitoringViews builds none of
// them. The list is made once and lives as long as the program, so the returned reference stays
// valid.
const std::vector<std::string>& sessionViewNames()
{
    static const std::vector<std::string> names = {"m_connections", "m_active_statements", "m_session_context"};
    return names;
}

// Rebuilds the tables from scratch, with times counted back from `now` in epoch seconds. Memory,
// disk, table and overview rows are written here and stay as they are until the next call; the
// four tables whose rows age quickly are only created here and filled by refreshRecentRows at the
// end.
void createMonitoringViews(sqlite3* db, long long now)
{
    const auto& services = demodata::services();

    // SQLite takes only a type affinity from these declarations: it does not enforce the varchar
    // lengths, and timestamps are stored as text.
    table(db, "m_service_memory",
          "host varchar(64), port integer, service_name varchar(32), process_id integer, logical_memory_size bigint, "
          "physical_memory_size bigint, code_size bigint, stack_size bigint, heap_memory_allocated_size bigint, "
          "heap_memory_used_size bigint, shared_memory_allocated_size bigint, shared_memory_used_size bigint, "
          "compactors_allocated_size bigint, compactors_freeable_size bigint, allocation_limit bigint, "
          "effective_allocation_limit bigint, blocked_memory_limit bigint, free_memory_size bigint, "
          "min_segment_size bigint, virtual_address_space_used_size bigint, virtual_address_space_total_size bigint, "
          "fragmented_memory_size bigint, total_memory_used_size bigint");
    std::vector<std::string> rows;
    // Nine tenths of the host's memory, about 460.8 GiB, also reported as allocation_limit by
    // m_host_resource_utilization. A change to the fraction has to be made there and in
    // m_system_overview too.
    const long long limit = kHostMemory / 10 * 9;
    for (size_t i = 0; i < services.size(); ++i) {
        const demodata::Service& s = services[i];
        const long long used = usedMemory(s), code = 900 * kMiB, stack = 120 * kMiB;
        // Code, stack and another 128 MiB come off the used memory, 1148 MiB together. usedMemory
        // starts at 2 GiB, so even a service with load 0 keeps a positive heap of 900 MiB. Shared
        // memory is 2560 MiB for a tenant indexserver and 64 MiB for the others.
        const long long heapUsed = used - code - stack - 2 * kMiB * 64, shared = 64 * kMiB * (tenantIndexserver(s) ? 40 : 1);
        // An eighth more is allocated than used, and the difference is reported as
        // free_memory_size: 800 MiB used means 900 MiB allocated and 100 MiB free.
        const long long heapAlloc = heapUsed + heapUsed / 8;
        // What the host's limit leaves for this service once the other services on the host have
        // taken theirs. With a limit of 460 GiB, 100 GiB used on the host and 30 GiB of that by
        // this service, it is 460 - 70 = 390 GiB.
        const long long effective = limit - (hostUsed(s.host) - used);
        // The remaining sizes are fixed fractions or multiples of the used memory and the
        // allocated heap, so they grow with the service's load. The factors 3/2 and 11/10 for
        // logical and physical size come back in m_service_statistics and must stay equal there.
        rows.push_back(sqlQuote(s.host) + ", " + n(s.port) + ", " + sqlQuote(s.serviceName) + ", " + n(processId(i)) +
                       ", " + n(used * 3 / 2) + ", " + n(used + used / 10) + ", " + n(code) + ", " + n(stack) + ", " +
                       n(heapAlloc) + ", " + n(heapUsed) + ", " + n(shared) + ", " + n(shared / 2) + ", " +
                       n(heapAlloc / 6) + ", " + n(heapAlloc / 10) + ", " + n(limit) + ", " + n(effective) + ", 0, " +
                       n(heapAlloc - heapUsed) + ", " + n(64 * kMiB) + ", " + n(used * 2) + ", " + n(1LL << 47) + ", " +
                       n(heapAlloc / 50) + ", " + n(used));
    }
    insert(db, "m_service_memory", rows);

    table(db, "m_heap_memory",
          "host varchar(64), port integer, volume_id integer, statistics_id bigint, category varchar(128), "
          "depth bigint, inclusive_size_in_use bigint, inclusive_count_in_use bigint, inclusive_allocated_size bigint, "
          "inclusive_deallocated_size bigint, inclusive_allocated_count bigint, inclusive_deallocated_count bigint, "
          "inclusive_max_single_allocation_size bigint, inclusive_peak_allocation_size bigint, "
          "inclusive_in_use_integral bigint, exclusive_size_in_use bigint, exclusive_count_in_use bigint, "
          "exclusive_allocated_size bigint, exclusive_deallocated_size bigint, exclusive_allocated_count bigint, "
          "exclusive_deallocated_count bigint, exclusive_max_single_allocation_size bigint, "
          "exclusive_peak_allocation_size bigint, exclusive_alloc_errors bigint, exclusive_in_use_integral bigint, "
          "malloc_proxy_cache_misses bigint, flags varchar(64), component varchar(64)");
    // allocator, share of the service's used memory, component
    const struct {
        const char* category;
        // The shares add up to 0.80, so the allocators of a service never claim more than its used
        // memory. Keep the sum at 1 or below when adding one.
        double share;
        const char* component;
    } allocators[] = {
        {"Pool/ColumnStore/Main/Compressed", 0.46, "Column Store Tables"},
        {"Pool/ColumnStore/Delta", 0.09, "Column Store Tables"},
        {"Pool/RowStoreTables/CpbTree", 0.05, "Row Store Tables"},
        {"Pool/PersistenceManager/PersistentSpace/DefaultLPA/Page", 0.08, "System"},
        {"Pool/Statistics", 0.02, "Monitoring & Statistical Data"},
        {"Pool/itab", 0.06, "Statement Execution & Intermediate Results"},
        {"Pool/RowEngine/QueryExecution", 0.04, "Statement Execution & Intermediate Results"},
    };
    rows.clear();
    // Runs on across all services, so no two rows share an id: the first service takes 90000 to
    // 90006, the second starts at 90007.
    long long statisticsId = 90000;
    for (size_t i = 0; i < services.size(); ++i) {
        const demodata::Service& s = services[i];
        for (const auto& a : allocators) {
            const long long inUse = (long long)(double(usedMemory(s)) * a.share);
            // The totals since start are 40 times what is in use, and the row reports 39 parts of
            // them as freed, so allocated minus deallocated equals in use for both sizes and
            // counts. With 8192 bytes in use, count is 3 (the + 1 keeps it above zero), with 120
            // allocations and 117 deallocations.
            const long long allocated = inUse * 40, count = inUse / 4096 + 1;
            // The inclusive and exclusive columns get the same figures, as no allocator in the
            // list is the parent of another. A parent added to the list would need inclusive
            // figures that contain its children's.
            rows.push_back(sqlQuote(s.host) + ", " + n(s.port) + ", " + n(int(i) + 1) + ", " + n(statisticsId++) + ", " +
                           sqlQuote(a.category) + ", 3, " + n(inUse) + ", " + n(count) + ", " + n(allocated) + ", " +
                           n(allocated - inUse) + ", " + n(count * 40) + ", " + n(count * 39) + ", " + n(256 * kMiB) +
                           ", " + n(inUse + inUse / 5) + ", 0, " + n(inUse) + ", " + n(count) + ", " + n(allocated) +
                           ", " + n(allocated - inUse) + ", " + n(count * 40) + ", " + n(count * 39) + ", " +
                           n(256 * kMiB) + ", " + n(inUse + inUse / 5) + ", 0, 0, 0, '', " + sqlQuote(a.component));
        }
    }
    insert(db, "m_heap_memory", rows);

    table(db, "m_disks",
          "disk_id integer, device_id bigint, host varchar(64), path varchar(512), subpath varchar(512), "
          "filesystem_type varchar(32), usage_type varchar(64), total_size bigint, used_size bigint, "
          "total_device_size bigint, mount_source varchar(512), mount_path varchar(512), mount_details varchar(2000)");
    table(db, "m_disk_usage", "host varchar(64), usage_type varchar(11), used_size bigint");
    rows.clear();
    // Filled in the same loop as m_disks, so both tables report the same used size for a volume.
    std::vector<std::string> usage;
    int diskId = 1;
    const struct {
        const char* type;
        const char* path;
        long long total, used;
    } volumes[] = {
        {"DATA", "/hana/data/HXE/", 2048 * kGiB, 0},
        {"LOG", "/hana/log/HXE/", 512 * kGiB, 0},
        {"TRACE", "/usr/sap/HXE/HDB00/", 200 * kGiB, 0},
    };
    for (const std::string& h : demodata::hosts()) {
        for (const auto& v : volumes) {
            // Data takes 1.3 times the memory used on the host, so 200 GiB in memory gives 260 GiB
            // on disk; log and trace are fixed. The type is turned into a std::string because ==
            // on two char pointers would compare addresses, not text.
            const long long used = std::string(v.type) == "DATA" ? hostUsed(h) * 13 / 10
                                   : std::string(v.type) == "LOG" ? 96 * kGiB
                                                                  : 18 * kGiB;
            // Any host other than hana01 gets mnt00002, so a third host would share the second
            // one's directory name. The path already ends in a slash, which gives
            // /hana/data/HXE/mnt00001.
            const std::string mount = std::string(v.path) + (h == "hana01" ? "mnt00001" : "mnt00002");
            rows.push_back(n(diskId) + ", " + n(64768 + diskId) + ", " + sqlQuote(h) + ", " + sqlQuote(v.path) + ", " +
                           sqlQuote(h == "hana01" ? "mnt00001" : "mnt00002") + ", 'xfs', " + sqlQuote(v.type) + ", " +
                           n(v.total) + ", " + n(used) + ", " + n(v.total) + ", " +
                           sqlQuote("/dev/mapper/vg_" + h + "-" + v.type) + ", " + sqlQuote(mount) +
                           ", 'rw,relatime,attr2,inode64,noquota'");
            usage.push_back(sqlQuote(h) + ", " + sqlQuote(v.type) + ", " + n(used));
            // Counts across hosts and volumes, so after the loops it holds the next free number,
            // which the backup volume takes: 7 with two hosts of three volumes each.
            ++diskId;
        }
    }
    // the backup volume, shared by both hosts: no host
    rows.push_back(n(diskId) + ", 64900, NULL, '/hana/backup/HXE/', '', 'nfs', 'DATA_BACKUP', " + n(8192 * kGiB) + ", " +
                   n(3100 * kGiB) + ", " + n(8192 * kGiB) + ", 'nas01:/export/hana_backup', '/hana/backup', "
                   "'rw,relatime,vers=4.1,hard,proto=tcp'");
    // The backup volume is in m_disks only; m_disk_usage gets just the volumes that belong to a
    // host.
    insert(db, "m_disks", rows);
    insert(db, "m_disk_usage", usage);

    // Column tables: schema, table, partitions, records, bytes per record, host/port of the tenant's indexservers
    table(db, "m_cs_tables",
          "host varchar(64), port integer, schema_name nvarchar(256), table_name nvarchar(256), part_id integer, "
          "memory_size_in_total bigint, memory_size_in_main bigint, memory_size_in_delta bigint, "
          "memory_size_in_history_main bigint, memory_size_in_history_delta bigint, "
          "memory_size_in_page_loadable_main bigint, memory_size_in_misc bigint, persistent_memory_size_in_total bigint, "
          "estimated_max_memory_size_in_total bigint, last_estimated_memory_size bigint, "
          "last_estimated_memory_size_time timestamp, record_count bigint, raw_record_count_in_main bigint, "
          "raw_record_count_in_delta bigint, raw_record_count_in_history_main bigint, "
          "raw_record_count_in_history_delta bigint, last_compressed_record_count bigint, max_udiv bigint, "
          "max_merge_cid bigint, max_rowid bigint, is_delta2_active varchar(5), is_delta_loaded varchar(5), "
          "is_log_delta varchar(5), persistent_merge varchar(5), create_time timestamp, modify_time timestamp, "
          "last_merge_time timestamp, last_replay_log_time timestamp, last_truncation_time timestamp, "
          "last_consistency_check_time timestamp, last_consistency_check_error_count bigint, loaded varchar(10), "
          "load_unit varchar(7), read_count bigint, write_count bigint, merge_count bigint, is_replica varchar(5), "
          "unused_retention_period integer, has_record_commit_timestamp varchar(5), persistent_memory varchar(5)");
    table(db, "m_tables",
          "schema_name nvarchar(256), table_name nvarchar(256), record_count bigint, table_size bigint, "
          "is_column_table varchar(5), table_type varchar(16), is_partitioned varchar(5), is_replicated varchar(5), "
          "has_record_commit_timestamp varchar(5)");
    const struct {
        const char* schema;
        const char* name;
        // 1 stands for a table without partitions.
        int parts;
        // Records of the whole table, divided among its partitions below.
        long long records;
        int bytesPerRecord;
        // Also steers the sizes: anything but FULL is taken as one third in memory.
        const char* loaded;
    } csTables[] = {
        {"SAPHXE", "ACDOCA", 4, 1860000000, 160, "FULL"},
        {"SAPHXE", "BSEG", 1, 420000000, 210, "FULL"},
        {"SAPHXE", "MATDOC", 2, 310000000, 140, "FULL"},
        {"SAPHXE", "VBAP", 1, 96000000, 190, "PARTIALLY"},
        {"SAPHXE", "MARA", 1, 2400000, 320, "FULL"},
        {"SAPHXE", "KNA1", 1, 850000, 280, "PARTIALLY"},
        {"SAPHXE", "CDPOS", 1, 610000000, 60, "PARTIALLY"},
        {"_SYS_STATISTICS", "HOST_SQL_PLAN_CACHE", 1, 5200000, 900, "FULL"},
        {"_SYS_STATISTICS", "HOST_LOAD_HISTORY_SERVICE", 1, 3100000, 400, "FULL"},
    };
    rows.clear();
    std::vector<std::string> tableRows;
    // Shared by all tables: each part adds its records, so max_rowid keeps rising. ACDOCA's first
    // two parts get 465000001 and 930000001.
    long long rowid = 1;
    for (const auto& c : csTables) {
        long long tableBytes = 0;
        // A table without partitions makes one pass with part_id 0; otherwise the parts are
        // numbered from 1, so ACDOCA has 1 to 4.
        for (int part = c.parts == 1 ? 0 : 1; part <= (c.parts == 1 ? 0 : c.parts); ++part) {
            // partitions alternate between the two hosts' indexservers
            const bool second = c.parts > 1 && part % 2 == 0;
            // The listed counts divide evenly, so the parts add up to the record_count in
            // m_tables. A count with a remainder would come out short here.
            const long long records = c.records / c.parts;
            const long long full = records * c.bytesPerRecord;
            // A partly loaded table has a third of its full size in memory, while the estimated
            // maximum keeps the full size. For VBAP, 96000000 records of 190 bytes make
            // 18240000000 bytes, of which 6080000000 are loaded.
            const long long total = std::string(c.loaded) == "FULL" ? full : full / 3;
            // Main is what remains after 1/40 for delta and 1/100 for the rest, so the three
            // always add up to the total. For VBAP's 6080000000 bytes: delta 152000000, misc
            // 60800000, main 5867200000.
            const long long delta = total / 40, main = total - delta - total / 100;
            tableBytes += total;
            // One record in fifty counts as still in the delta and the others as merged into main,
            // so both raw counts add up to record_count: for MARA 48000 and 2352000. Creation,
            // change and merge times lie at fixed distances before `now`.
            rows.push_back(std::string(second ? "'hana02', 30041" : "'hana01', 30040") + ", " + sqlQuote(c.schema) +
                           ", " + sqlQuote(c.name) + ", " + n(part) + ", " + n(total) + ", " + n(main) + ", " +
                           n(delta) + ", 0, 0, 0, " + n(total / 100) + ", 0, " + n(full) + ", " + n(full) + ", " +
                           t(now - 7200) + ", " + n(records) + ", " + n(records - records / 50) + ", " +
                           n(records / 50) + ", 0, 0, " + n(records - records / 50) + ", " + n(records) + ", " +
                           n(81234567) + ", " + n(rowid += records) + ", 'FALSE', 'TRUE', 'TRUE', 'TRUE', " +
                           t(now - 86400 * 400) + ", " + t(now - 30) + ", " + t(now - 1800) + ", NULL, NULL, " +
                           t(now - 86400 * 7) + ", 0, " + sqlQuote(c.loaded) + ", 'COLUMN', " + n(records / 3) + ", " +
                           n(records / 100) + ", " + n(120 + part) + ", 'FALSE', NULL, 'FALSE', 'FALSE'");
        }
        // table_size is the sum of the parts' sizes in memory, so a partly loaded table shows less
        // than its full size.
        tableRows.push_back(sqlQuote(c.schema) + ", " + sqlQuote(c.name) + ", " + n(c.records) + ", " + n(tableBytes) +
                            ", 'TRUE', 'COLUMN', " + (c.parts > 1 ? "'TRUE'" : "'FALSE'") + ", 'FALSE', 'FALSE'");
    }
    insert(db, "m_cs_tables", rows);
    // some row tables of the catalog
    for (const char* rt : {"'SYS', 'P_USERS_', 42, 98304", "'SYS', 'STATISTICS_SCHEDULE', 310, 212992",
                           "'SAPHXE', 'VBDATA', 1200, 1048576"})
        tableRows.push_back(std::string(rt) + ", 'FALSE', 'ROW', 'FALSE', 'FALSE', 'FALSE'");
    // This list also holds the row tables, which have no rows in m_cs_tables.
    insert(db, "m_tables", tableRows);

    table(db, "m_system_overview", "section varchar(16), name varchar(32), status varchar(8), value varchar(256)");
    long long hostsUsed = 0;
    for (const std::string& h : demodata::hosts())
        hostsUsed += hostUsed(h);
    // The first 16 characters of a time such as 2024-05-01 10:20:30 leave out the seconds.
    const std::string startText = demodata::localTimeText(std::time_t(now - kStartAgo)).substr(0, 16);
    // Memory figures are computed for two hosts with divisions that cut off fractions: physical
    // 1024, limit 921 (from 921.6). The disk lines are fixed text that matches the volumes above,
    // such as log at 2 x 512 GB with 2 x 96 GB used, shown as 19 %, and needs changing by hand
    // along with them.
    insert(db, "m_system_overview",
           {"'System', 'Instance ID', '', " + sqlQuote(Catalog::systemId()),
            "'System', 'Instance Number', '', '00'",
            "'System', 'Distributed', '', 'Yes'",
            "'System', 'Version', '', " + sqlQuote(Catalog::version()),
            "'System', 'Platform', '', 'SUSE Linux Enterprise Server 15 SP5'",
            "'Services', 'All Started', 'OK', 'Yes'",
            "'Services', 'Min Start Time', '', " + sqlQuote(startText),
            "'Services', 'Max Start Time', '', " + sqlQuote(startText),
            "'Memory', 'Physical Memory', '', " +
                sqlQuote("Used " + n(hostsUsed / kGiB) + " GB, Limit " + n(2 * kHostMemory / 10 * 9 / kGiB) +
                         " GB, Physical " + n(2 * kHostMemory / kGiB) + " GB"),
            "'Memory', 'Resident', '', " + sqlQuote("Used " + n(hostsUsed * 11 / 10 / kGiB) + " GB"),
            "'CPU', 'CPU', 'OK', 'Available 128, Used 23.5 %'",
            "'Disk', 'Data', 'OK', 'Size 4096 GB, Used 12 %'",
            "'Disk', 'Log', 'OK', 'Size 1024 GB, Used 19 %'",
            "'Disk', 'Trace', 'OK', 'Size 400 GB, Used 9 %'",
            "'Statistics', 'Alerts', 'WARNING', '2 high priority alerts'",
            "'Backup', 'Last Data Backup', 'OK', " + sqlQuote(startText),
            "'Backup', 'Last Log Backup', 'OK', " + sqlQuote(startText)});

    table(db, "m_service_statistics",
          "host varchar(64), port integer, service_name varchar(32), process_id integer, detail varchar(128), "
          "active_status varchar(16), start_time timestamp, sys_timestamp timestamp, process_cpu smallint, "
          "process_cpu_time bigint, total_cpu smallint, total_cpu_time bigint, process_memory bigint, "
          "process_physical_memory bigint, total_memory bigint, available_memory bigint, physical_memory bigint, "
          "requests_per_sec double, response_time integer, finished_non_internal_request_count bigint, "
          "all_finished_request_count bigint, active_request_count integer, pending_request_count integer, "
          "active_thread_count integer, thread_count integer, open_file_count integer");
    table(db, "m_host_resource_utilization",
          "host varchar(64), free_physical_memory bigint, used_physical_memory bigint, free_swap_space bigint, "
          "used_swap_space bigint, allocation_limit bigint, instance_total_memory_used_size bigint, "
          "instance_total_memory_peak_used_size bigint, instance_total_memory_allocated_size bigint, "
          "instance_code_size bigint, instance_shared_memory_allocated_size bigint, total_cpu_user_time bigint, "
          "total_cpu_system_time bigint, total_cpu_wio_time bigint, total_cpu_idle_time bigint, "
          "sys_timestamp timestamp, utc_timestamp timestamp, open_file_count bigint, active_async_io_count bigint");
    table(db, "m_expensive_statements",
          "host varchar(64), port integer, connection_id integer, transaction_id integer, update_transaction_id bigint, "
          "statement_id nvarchar(256), parent_statement_id varchar(20), statement_hash varchar(32), "
          "db_user nvarchar(256), schema_name nvarchar(256), app_user nvarchar(256), start_time timestamp, "
          "duration_microsec bigint, object_name nvarchar(5000), operation nvarchar(5000), records bigint, "
          "statement_string nclob, parameters nvarchar(5000), error_code integer, error_text nvarchar(5000), "
          "lock_wait_count integer, lock_wait_duration bigint, alloc_mem_size_rowstore bigint, "
          "alloc_mem_size_colstore bigint, memory_size bigint, reused_memory_size bigint, cpu_time bigint, "
          "passport_root_context_id varchar(32), passport_transaction_id varchar(32), "
          "passport_connection_id varchar(32), passport_connection_counter bigint, statement_start_time timestamp, "
          "application_source nvarchar(256), application_name nvarchar(256), network_message_id bigint, "
          "workload_class_name nvarchar(256), priority integer, statement_thread_limit integer, "
          "statement_memory_limit integer, session_variables nclob");
    table(db, "m_blocked_transactions",
          "host varchar(64), port integer, blocked_transaction_id integer, blocked_update_transaction_id bigint, "
          "blocked_connection_id integer, lock_owner_transaction_id integer, lock_owner_update_transaction_id bigint, "
          "lock_owner_connection_id integer, blocked_time timestamp, waiting_record_id varchar(256), "
          "waiting_schema_name nvarchar(256), waiting_table_name nvarchar(256), waiting_object_name nvarchar(256), "
          "waiting_object_type varchar(32), lock_type varchar(32), lock_mode varchar(32)");
    // Has to come last, since it deletes from and inserts into the four tables just created.
    refreshRecentRows(db, now);
}

// Replaces the rows of the service, host, expensive statement and blocked transaction tables with
// ones that are recent as of `now`. It can be called again and again, but only after
// createMonitoringViews, because it does not create the tables itself.
void refreshRecentRows(sqlite3* db, long long now)
{
    const auto& services = demodata::services();
    // Uptime in seconds, 259200, by which the CPU times accumulated since start are scaled.
    const long long up = kStartAgo;

    execSql(db, "delete from m_service_statistics");
    std::vector<std::string> rows;
    for (size_t i = 0; i < services.size(); ++i) {
        const demodata::Service& s = services[i];
        // CPU moves a little with the clock, as the load history does
        const int cpu = int(s.load * 28.0) + int(now / 10 % 3);
        const long long used = usedMemory(s);
        // Only nameservers have a detail: master on hana01, slave on any other host.
        const std::string detail = s.serviceName == "nameserver" ? (s.host == "hana01" ? "master" : "slave") : "";
        // Most figures grow linearly with the load. requests_per_sec is a double column and goes
        // through std::to_string, since n() would cut off its fraction. Available memory is the
        // physical memory plus 32 GiB, the swap that m_host_resource_utilization splits into 31
        // GiB free and 1 GiB used.
        rows.push_back(sqlQuote(s.host) + ", " + n(s.port) + ", " + sqlQuote(s.serviceName) + ", " + n(processId(i)) +
                       ", " + sqlQuote(detail) + ", 'YES', " + t(now - up) + ", " + t(now) + ", " + n(cpu) + ", " +
                       n((long long)(s.load * 64 * 1000 * 0.2) * up) + ", " + n(cpu + 9) + ", " + n(up * 1000 * 20) +
                       ", " + n(used * 3 / 2) + ", " + n(used + used / 10) + ", " + n(hostUsed(s.host) + 20 * kGiB) +
                       ", " + n(kHostMemory + 32 * kGiB) + ", " + n(kHostMemory) + ", " + std::to_string(s.load * 140.0) +
                       ", " + n(4 + int(s.load * 10)) + ", " + n((long long)(s.load * 4e7)) + ", " +
                       n((long long)(s.load * 9e7)) + ", " + n(int(s.load * 12)) + ", 0, " + n(8 + int(s.load * 40)) +
                       ", " + n(180 + int(s.load * 600)) + ", " + n(300 + int(s.load * 2000)));
    }
    insert(db, "m_service_statistics", rows);

    execSql(db, "delete from m_host_resource_utilization");
    rows.clear();
    std::tm utc{};
    const std::time_t nowT = std::time_t(now);
    // Unlike gmtime, this writes into the caller's own struct, so another thread converting a time
    // cannot overwrite it. utc_timestamp needs its own conversion because t() gives local time.
    gmtime_r(&nowT, &utc);
    char utcText[32];
    std::strftime(utcText, sizeof utcText, "%Y-%m-%d %H:%M:%S", &utc);
    for (const std::string& h : demodata::hosts()) {
        // Physical use is 1.1 times the services' memory plus 24 GiB for everything else on the
        // host: 200 GiB used gives 244 GiB. Free memory is the rest of the 512 GiB, here 268 GiB,
        // so the two always add up to the host's memory.
        const long long used = hostUsed(h), usedPhys = used + used / 10 + 24 * kGiB;
        // The instance figures are derived from the services' total: the peak is a fifth above it,
        // the allocated size an eighth. The CPU times are uptime multiplied by constant rates, so
        // their proportions never change.
        rows.push_back(sqlQuote(h) + ", " + n(kHostMemory - usedPhys) + ", " + n(usedPhys) + ", " + n(32 * kGiB - kGiB) +
                       ", " + n(kGiB) + ", " + n(kHostMemory / 10 * 9) + ", " + n(used) + ", " + n(used + used / 5) +
                       ", " + n(used + used / 8) + ", " + n(4 * 900 * kMiB) + ", " + n(3 * kGiB) + ", " +
                       n(up * 64 * 160) + ", " + n(up * 64 * 30) + ", " + n(up * 64 * 5) + ", " + n(up * 64 * 800) +
                       ", " + t(now) + ", " + sqlQuote(utcText) + ", " + n(14000 + (h == "hana01" ? 3200 : 1900)) +
                       ", " + n(h == "hana01" ? 512 : 256));
    }
    insert(db, "m_host_resource_utilization", rows);

    // Expensive statements of the last hour (the trace's threshold: one second)
    execSql(db, "delete from m_expensive_statements");
    const struct {
        // Start of the statement, counted back from `now`. It stays under 3600 to lie within the
        // last hour and is larger than `seconds` in each entry, so every statement has already
        // ended.
        int agoSeconds;
        const char* user;
        const char* appUser;
        double seconds;
        // Part of the duration spent on the CPU: 48.2 seconds at 0.82 give a cpu_time of about
        // 39.5 seconds.
        double cpuShare;
        long long memoryMb;
        long long records;
        // Any value but 0 makes the row a failed statement with the out of memory text, so another
        // kind of error would need its own text below.
        int errorCode;
        const char* operation;
        const char* object;
        const char* text;
    } expensive[] = {
        {120, "SAPHXE", "MUELLERK", 48.2, 0.82, 5200, 1250000, 0, "AGGREGATED_EXECUTION", "SAPHXE.ACDOCA",
         "SELECT RBUKRS, GJAHR, POPER, SUM(HSL) FROM ACDOCA WHERE RLDNR = '0L' GROUP BY RBUKRS, GJAHR, POPER"},
        {410, "SAPHXE", "BATCH_FI", 31.7, 0.64, 2100, 0, 0, "AGGREGATED_EXECUTION", "SAPHXE.BSEG",
         "UPDATE BSEG SET AUGBL = ? WHERE BUKRS = ? AND BELNR = ? AND GJAHR = ?"},
        {780, "REPORTING", "", 19.4, 0.91, 8800, 42000000, 0, "AGGREGATED_EXECUTION", "SAPHXE.MATDOC",
         "SELECT * FROM MATDOC WHERE BUDAT BETWEEN '20240101' AND '20241231'"},
        {1250, "SAPHXE", "SCHMIDTA", 12.9, 0.55, 640, 3800, 0, "AGGREGATED_EXECUTION", "SAPHXE.VBAP",
         "SELECT VBELN, POSNR, MATNR, NETWR FROM VBAP WHERE ERDAT >= ? ORDER BY NETWR DESC"},
        {1610, "SYSTEM", "", 8.3, 0.40, 310, 0, 0, "CALL", "_SYS_STATISTICS.STATISTICS_SCHEDULABLEWRAPPER",
         "CALL _SYS_STATISTICS.STATISTICS_SCHEDULABLEWRAPPER('Timer', ?, ?, ?, ?)"},
        {2020, "REPORTING", "", 6.1, 0.73, 12500, 0, 4, "AGGREGATED_EXECUTION", "SAPHXE.CDPOS",
         "SELECT OBJECTCLAS, COUNT(*) FROM CDPOS GROUP BY OBJECTCLAS"},
        {2600, "SAPHXE", "BATCH_MM", 4.4, 0.35, 180, 96000, 0, "INSERT", "SAPHXE.MATDOC",
         "INSERT INTO MATDOC SELECT * FROM MATDOC_EXTRACT WHERE MBLNR > ?"},
        {3100, "SAPHXE", "MUELLERK", 2.7, 0.60, 95, 12, 0, "AGGREGATED_EXECUTION", "SAPHXE.KNA1",
         "SELECT KUNNR, NAME1, ORT01 FROM KNA1 WHERE UPPER(NAME1) LIKE ?"},
    };
    rows.clear();
    // Position in the list, from which the connection, transaction, statement and message ids are
    // derived. They stay the same from one refresh to the next as long as the order of the entries
    // does.
    int k = 0;
    for (const auto& e : expensive) {
        // Every third statement ran on hana02: those with k 2 and 5.
        const bool second = k % 3 == 2;
        const long long start = now - e.agoSeconds;
        // The column is in microseconds: 48.2 seconds become 48200000.
        const long long duration = (long long)(e.seconds * 1e6);
        // Only the entry with operation INSERT gets an update transaction id, 9900106 for k 6; the
        // others have -1, the UPDATE included, as its operation is AGGREGATED_EXECUTION. The user
        // also serves as schema name, and the application name is set only where there is an
        // application user.
        rows.push_back(std::string(second ? "'hana02', 30041" : "'hana01', 30040") + ", " + n(300400 + k * 7) + ", " +
                       n(118000 + k) + ", " + n(e.operation == std::string("INSERT") ? 9900100 + k : -1) + ", " +
                       sqlQuote(n(1290000000000LL + k * 1013)) + ", '', " +
                       sqlQuote(statementHash(e.text)) + ", " +
                       sqlQuote(e.user) + ", " + sqlQuote(e.user) + ", " + sqlQuote(e.appUser) + ", " + t(start) + ", " +
                       n(duration) + ", " + sqlQuote(e.object) + ", " + sqlQuote(e.operation) + ", " + n(e.records) +
                       ", " + sqlQuote(e.text) + ", '', " + n(e.errorCode) + ", " +
                       sqlQuote(e.errorCode ? "out of memory: allocation failed" : "") + ", 0, 0, 0, 0, " +
                       n(e.memoryMb * kMiB) + ", 0, " + n((long long)(double(duration) * e.cpuShare)) +
                       ", '', '', '', 0, " + t(start) + ", '', " + sqlQuote(e.appUser[0] ? "ABAP:HXE" : "") + ", " +
                       n(5000 + k) + ", '_SYS_DEFAULT', 5, 0, 0, ''");
        ++k;
    }
    insert(db, "m_expensive_statements", rows);

    // One transaction waits for a record lock, one for a table lock
    execSql(db, "delete from m_blocked_transactions");
    // Both waiting transactions are blocked by the same owner, transaction 118190 on connection
    // 300431, so the rows describe one blocker with two waiters, 42 and 17 seconds old. Only the
    // record lock names a waiting record; for the table lock that column is empty.
    insert(db, "m_blocked_transactions",
           {"'hana01', 30040, 118211, 9901211, 300452, 118190, 9901190, 300431, " + t(now - 42) +
                ", '16#4711#2', 'SAPHXE', 'BSEG', 'BSEG', 'TABLE', 'RECORD', 'EXCLUSIVE'",
            "'hana01', 30040, 118215, 9901215, 300467, 118190, 9901190, 300431, " + t(now - 17) +
                ", '', 'SAPHXE', 'ACDOCA', 'ACDOCA', 'TABLE', 'TABLE', 'INTENTIONAL EXCLUSIVE'"});
}

}  // namespace hanasim
