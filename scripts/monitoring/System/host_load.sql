-- Host load of the last hour: CPU, memory and swap in one-minute steps
select
    host,
    to_varchar(time, 'YYYY-MM-DD HH24:MI') as minute,
    round(avg(cpu), 1) as cpu_pct,
    round(max(memory_used) / 1024 / 1024 / 1024, 1) as memory_used_gb,
    round(max(memory_size) / 1024 / 1024 / 1024, 1) as memory_size_gb,
    round(max(swap_in), 0) as swap_in
from m_load_history_host
where time > add_seconds(current_timestamp, -3600)
group by host, to_varchar(time, 'YYYY-MM-DD HH24:MI')
order by host, minute;
