-- Memory used by every service: used, resident, allocation limit (GB)
select
    host, port, service_name,
    round(total_memory_used_size / 1024 / 1024 / 1024, 2) as used_gb,
    round(physical_memory_size / 1024 / 1024 / 1024, 2) as resident_gb,
    round(effective_allocation_limit / 1024 / 1024 / 1024, 2) as limit_gb,
    round(100 * total_memory_used_size / nullif(effective_allocation_limit, 0), 1) as used_pct
from m_service_memory
order by total_memory_used_size desc;
