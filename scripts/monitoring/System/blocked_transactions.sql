-- Blocked transactions: who waits for whom and on which object
select
    b.host, b.port,
    b.blocked_connection_id, b.lock_owner_connection_id,
    seconds_between(b.blocked_time, current_timestamp) as waiting_s,
    b.lock_type, b.lock_mode,
    b.waiting_schema_name, b.waiting_object_name
from m_blocked_transactions b
order by b.blocked_time;
