-- Statements the program itself sends or shows: load history, catalogue and
-- autocomplete queries, explain plan, the test server's catalogue; one statement
-- per entry, entries separated by a line "-- @@".
select host, port, database_name, service_name from sys_databases.m_services order by host, port
-- @@
select host, port, null database_name, service_name from m_services order by host, port
-- @@
select host, '' port from m_load_history_host
group by host

union

select host, to_nvarchar(port) port from m_load_history_service
group by host, port
order by host, port
-- @@
select host, '' port from _sys_statistics.host_load_history_host
group by host

union

select host, to_nvarchar(port) port from _sys_statistics.host_load_history_service
group by host, port
order by host, port
-- @@
select
	display_hierarchy,
	view_name,
	column_name,
	display_y_scale,
	display_name,
	description,

	sample_unit,
	display_unit,
	
	display_line_color,
	display_line_style
from m_load_history_info order by display_hierarchy
-- @@
select time, cpu, memory_used, memory_allocation_limit from m_load_history_host where host = ? and time between ? and ? order by time asc
-- @@
select time, cpu, memory_used from m_load_history_service where host = ? and port = ? and time between ? and ? order by time asc
-- @@
select time, cpu from _sys_statistics.host_load_history_host where host = ? and server_timestamp between add_seconds(?, -60) and ? order by time asc
-- @@
select entity, "START", "STOP", details, title, gradient from (select 'job ' || to_nvarchar(id) entity, start_time "START", end_time "STOP", status details from jobs) where host = ? and "STOP" >= ? and "START" <= ? order by entity desc, "START"
-- @@
select time, user_cpu, idle_cpu from (select time, host, cpu as user_cpu, 100 - cpu as idle_cpu
  from m_load_history_host) where host = ? and time between ? and ? order by time asc
-- @@
select time, host, cpu as user_cpu, 100 - cpu as idle_cpu
from m_load_history_host
-- @@
select * from dummy
-- @@
select distinct key, value from m_host_information where key in (?, ?, ?)
-- @@
select 'usage' key, usage value from m_database union
            select distinct key, value from m_host_information where key in (?, ?, ?)
-- @@
select database_name from m_database
-- @@
select distinct schema_name object, 'SCHEMA' type from schemas where lower(schema_name) like ? union select distinct object_name object, object_type type from objects where (schema_name = ? or schema_name = current_schema) and lower(object_name) like ? order by 1
-- @@
select distinct object_name object, object_type type from objects where schema_name = ? and lower(object_name) like ? order by 1
-- @@
select connection_id from m_connections where own = 'TRUE'
-- @@
alter system cancel session '300123'
-- @@
explain plan set statement_name = 'rf' for select host, count(*) from m_load_history_service group by host
-- @@
select * from explain_plan_table where statement_name = 'rf'
-- @@
delete from sys.explain_plan_table where statement_name = 'rf'
-- @@
explain plan set statement_name = 'st$12345' for sql plan cache entry 12345
-- @@
select * from explain_plan_table where statement_name = 'st$12345'
-- @@
delete from explain_plan_table where statement_name = 'st$12345'
-- @@
commit
-- @@
set 'ABAP_VARCHAR_MODE' = 'TRUE'
-- @@
select table_name from tables where schema_name = session_user and table_name = ?
-- @@
select count(*) from m_load_history_host where host not in ('hana01', 'hana02')
-- @@
select host, '', min(time), max(time) from m_load_history_host group by host order by 1
-- @@
select host, port, min(time), max(time) from m_load_history_service group by host, port order by 1, 2
-- @@
create table _hanasim_system_objects (name nvarchar(256) primary key, type nvarchar(32))
-- @@
create table dummy (dummy varchar(1))
-- @@
insert into dummy values ('X')
-- @@
create table m_host_information (host nvarchar(64), key nvarchar(256), value nvarchar(5000))
-- @@
create view _sys_statistics_host_load_history_host as select * from m_load_history_host
-- @@
create view _sys_statistics_host_load_history_service as select * from m_load_history_service
-- @@
create view tables as select current_schema() schema_name, name table_name, 'COLUMN' table_type from (select upper(name) name, case type when 'table' then 'TABLE' when 'view' then 'VIEW' else upper(type) end type from sqlite_master where type in ('table', 'view') and lower(name) not in (select name from _hanasim_system_objects)) where type = 'TABLE'
-- @@
create view objects as select current_schema() schema_name, name object_name, type object_type from (select upper(name) name, case type when 'table' then 'TABLE' when 'view' then 'VIEW' else upper(type) end type from sqlite_master where type in ('table', 'view') and lower(name) not in (select name from _hanasim_system_objects)) union all select 'SYS', name, type from _hanasim_system_objects
-- @@
create view schemas as select 'SYS' schema_name, 'SYSTEM' schema_owner union all select '_SYS_STATISTICS', 'SYSTEM' union all select 'SYS_DATABASES', 'SYSTEM' union all select current_schema(), session_user
-- @@
insert into temp.m_connections values (?, 'hana01', 30041, ?, ?, ?, ?, ?, ?, ?)
-- @@
delete from temp.m_connections
-- @@
select 1 from sqlite_master where type = 'table' and name = ?
-- @@
select count(*) from sqlite_master where type in ('table', 'view') and lower(name) = ?
-- @@
select distinct name, type from sqlite_master where type in ('table', 'view') and lower(name) like (?)
-- @@
call hanasim_proc_with_output(5, ?, ?)
-- @@
call hanasim_two_results(3)
-- @@
call hanasim_drop_connection(200123)
-- @@
call hanasim_sleep(2)
-- @@
select now(), add_seconds(now(), -3600), add_days(current_date, 1), seconds_between(?, ?), to_timestamp('2024-01-01 00:00:00') from dummy
-- @@
select * from m_load_history_host;
-- @@
select host, job as entity, start_time as "START", stop_time as "STOP",
       details, title, rows_processed as gradient
from hanasim_demo_jobs
-- @@
select time, host, port as service_port, memory_used
from m_load_history_service
-- @@
select time, host, port, $column as value
from m_load_history_service
where port >= $minport
