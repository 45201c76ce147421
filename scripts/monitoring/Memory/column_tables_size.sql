-- Largest column store tables in memory, with their record counts
select top 50
    schema_name, table_name,
    count(distinct part_id) as partitions,
    sum(record_count) as records,
    round(sum(memory_size_in_total) / 1024 / 1024, 1) as memory_mb,
    round(sum(estimated_max_memory_size_in_total) / 1024 / 1024, 1) as est_max_mb,
    max(loaded) as loaded
from m_cs_tables
group by schema_name, table_name
order by memory_mb desc;
