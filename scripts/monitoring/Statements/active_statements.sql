-- Statements running right now, longest first
select
    s.host, s.port, s.connection_id, c.user_name, c.client_host, c.client_ip,
    s.statement_status,
    seconds_between(s.last_executed_time, current_timestamp) as running_s,
    round(s.allocated_memory_size / 1024 / 1024, 1) as memory_mb,
    substr(s.statement_string, 1, 200) as statement
from m_active_statements s
join m_connections c on c.host = s.host and c.port = s.port and c.connection_id = s.connection_id
where s.statement_status = 'ACTIVE'
order by running_s desc;
