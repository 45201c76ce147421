-- Expensive statements of the last hour (needs the expensive statement trace)
select top 50
    start_time, host, port, db_user, app_user,
    round(duration_microsec / 1000, 1) as duration_ms,
    round(cpu_time / 1000, 1) as cpu_ms,
    round(memory_size / 1024 / 1024, 1) as memory_mb,
    records, error_code,
    substr(statement_string, 1, 200) as statement
from m_expensive_statements
where start_time > add_seconds(current_timestamp, -3600)
order by duration_microsec desc;
