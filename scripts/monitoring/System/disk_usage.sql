-- Data, log and trace volumes: used and total size per host (GB)
select
    host, usage_type,
    round(sum(used_size) / 1024 / 1024 / 1024, 1) as used_gb,
    round(sum(total_size) / 1024 / 1024 / 1024, 1) as total_gb
from m_disks
group by host, usage_type
order by host, usage_type;
