-- Services with their state, SQL port and process id
select host, port, service_name, active_status, sql_port, process_id, coordinator_type
from m_services
order by host, port;
