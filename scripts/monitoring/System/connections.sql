-- Open connections per user and client host, with their states
select
    host, user_name, client_host, connection_status,
    count(*) as connections,
    max(seconds_between(start_time, current_timestamp)) as oldest_s
from m_connections
where connection_id > 0
group by host, user_name, client_host, connection_status
order by connections desc;
