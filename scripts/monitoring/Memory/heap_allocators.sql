-- Heap allocators above 1 GB, per service
select
    host, port, category,
    round(exclusive_size_in_use / 1024 / 1024 / 1024, 2) as in_use_gb,
    round(exclusive_allocated_size / 1024 / 1024 / 1024, 2) as allocated_gb
from m_heap_memory
where exclusive_size_in_use > 1024 * 1024 * 1024
order by exclusive_size_in_use desc;
