-- HANA statements of every clause kind, written for the formatter tests; one
-- statement per entry, entries separated by a line "-- @@".
select * from dummy
-- @@
SELECT TOP 100 HOST, PORT, SERVICE_NAME FROM M_SERVICES WHERE ACTIVE_STATUS = 'YES' ORDER BY HOST, PORT
-- @@
select distinct schema_name from tables where schema_name not like '\_SYS%' escape '\'
-- @@
select host, sum(used_memory_size) / 1024 / 1024 / 1024 as gb from m_service_component_memory group by host having sum(used_memory_size) > 1e9 order by 2 desc
-- @@
select a.host, a.port, b.service_name from m_load_history_service a inner join m_services b on a.host = b.host and a.port = b.port where a.time > add_seconds(current_timestamp, -600)
-- @@
select t.table_name, c.column_name from tables t left outer join table_columns c on c.schema_name = t.schema_name and c.table_name = t.table_name right join views v on v.view_name = t.table_name
-- @@
select * from a full outer join b on a.id = b.id cross join c natural join d
-- @@
select * from m_cs_tables t left outer many to one join m_tables m on m.table_name = t.table_name
-- @@
with top_tables as (select schema_name, table_name, memory_size_in_total from m_cs_tables order by memory_size_in_total desc limit 20), schemas_total as (select schema_name, sum(memory_size_in_total) total from m_cs_tables group by schema_name) select t.*, s.total from top_tables t join schemas_total s on s.schema_name = t.schema_name
-- @@
WITH RECURSIVE_LIKE AS (SELECT 1 AS N FROM DUMMY UNION ALL SELECT 2 FROM DUMMY) SELECT N FROM RECURSIVE_LIKE
-- @@
select host, time, cpu, avg(cpu) over (partition by host order by time rows between 5 preceding and current row) avg_cpu from m_load_history_host
-- @@
select statement_hash, execution_count, row_number() over (order by total_execution_time desc) rn, rank() over (partition by schema_name order by execution_count desc) rk from m_sql_plan_cache
-- @@
select host, lag(cpu, 1) over (partition by host order by time) prev_cpu, lead(cpu) over (partition by host order by time) next_cpu, first_value(cpu) over (partition by host order by time) first_cpu from m_load_history_host
-- @@
select percentile_cont(0.9) within group (order by cpu) p90 from m_load_history_host
-- @@
select string_agg(host, ', ' order by host) hosts from m_landscape_host_configuration
-- @@
select * from (select host, count(*) c from m_connections group by host) x where x.c > 10
-- @@
select host from m_hosts where host in (select host from m_services where service_name = 'indexserver' and port in (select port from m_service_statistics where active_status = 'YES'))
-- @@
select * from m_tables t where exists (select 1 from m_cs_tables c where c.table_name = t.table_name) and not exists (select 1 from m_rs_tables r where r.table_name = t.table_name)
-- @@
select (select count(*) from m_connections) connections, (select count(*) from m_transactions) transactions from dummy
-- @@
select case when cpu > 90 then 'high' when cpu > 50 then 'medium' else 'low' end level, case host when 'hana01' then 1 else 2 end nr from m_load_history_host
-- @@
select case when exists (select 1 from dummy where 1 = 0) then 'a' else 'b' end x from dummy
-- @@
select 'select * from t; drop table x' as not_a_statement, 'it''s ok' quoted, 'union all -- where' kw from dummy
-- @@
select "Select", "FROM", "a""b", "where;" from "My Schema"."My ""Table"""
-- @@
select -1, +2, - 3, 4 - -5, 6 * -7, (-8), 1.5e-3, .5, 10., 0x1F from dummy
-- @@
select a||b, a || 'x' || b, a<>b, a!=b, a<=b, a>=b, a=>b from t
-- @@
select * from t where a = :p1 and b = ? and c = :"P 2"
-- @@
select * from t where a between 1 and 10 and b between ? and ? or c not between 3 and 4
-- @@
select * from t where (a = 1 or b = 2) and (c = 3 or (d = 4 and e = 5))
-- @@
select * from t where a like 'x%' and b not like '%;%' and c is null and d is not null
-- @@
select * from t order by a asc nulls first, b desc nulls last limit 10 offset 20
-- @@
select a from t1 union select a from t2 union all select a from t3 intersect select a from t4 except select a from t5
-- @@
select a from t1 minus select a from t2
-- @@
(select a from t1) union (select b from t2)
-- @@
select * from t for update
-- @@
select * from t with hint (no_inline, use_olap_plan)
-- @@
select * from t as of timestamp '2024-01-01 00:00:00'
-- @@
select extract(year from time), trim(both ' ' from host), cast(port as varchar(10)), substring(host, 1, 3), locate(host, '0') from m_load_history_host
-- @@
select add_seconds(to_timestamp('2024-01-01 00:00:00', 'YYYY-MM-DD HH24:MI:SS'), 3600 * 24) from dummy
-- @@
select series_generate_integer(1, 0, 10).* from dummy
-- @@
select * from series_generate_timestamp('INTERVAL 1 HOUR', '2024-01-01', '2024-01-02')
-- @@
select host, port, "START", "STOP" from "_SYS_STATISTICS"."HOST_JOB_HISTORY" where "START" > add_days(now(), -1)
-- @@
select * from :tab where x = 1
-- @@
select * from json_table('{"a": 1}', '$' columns (a int path '$.a'))
-- @@
select map(a, 1, 'one', 2, 'two', 'many') from t
-- @@
select coalesce(a, b, 0), ifnull(c, 0), nullif(d, 0), greatest(e, f), least(g, h) from t
-- @@
select to_varchar(time, 'YYYY-MM-DD HH24:MI') t, round(cpu, 2) from m_load_history_host where time >= '2024-01-01'
-- @@
select count(distinct host), sum(cpu), min(cpu), max(cpu), avg(cpu), stddev(cpu) from m_load_history_host
-- @@
select * from m_load_history_host sample (10)
-- @@
select host, port from m_services group by grouping sets ((host), (host, port), ())
-- @@
select host, port, count(*) from m_connections group by rollup (host, port)
-- @@
select * from t1, t2, t3 where t1.a = t2.a and t2.b = t3.b
-- @@
select t1.*, t2.x from t1, lateral (select x from t2 where t2.a = t1.a) t2
-- @@
insert into t values (1, 'a')
-- @@
insert into t (a, b, c) values (1, 'two', null), (2, 'three', current_timestamp)
-- @@
insert into t (a, b) select a, b from s where s.c > 0
-- @@
insert into "SCHEMA"."T" ("A", "B") values (?, ?)
-- @@
upsert t (a, b) values (1, 2) with primary key
-- @@
upsert t values (1, 2) where a = 1
-- @@
replace t (a) values (3)
-- @@
update t set a = 1, b = b + 1, c = 'x' where id = 5
-- @@
update t set a = (select max(a) from s where s.id = t.id) where exists (select 1 from s where s.id = t.id)
-- @@
update t1 set t1.a = t2.a from t1, t2 where t1.id = t2.id
-- @@
delete from t where id in (select id from s)
-- @@
delete from t
-- @@
truncate table t
-- @@
merge into t using s on t.id = s.id when matched then update set t.a = s.a when not matched then insert values (s.id, s.a)
-- @@
create column table t (id int primary key, name nvarchar(100) not null, amount decimal(15, 2) default 0, created timestamp default current_timestamp)
-- @@
create row table "S"."T" ("A" int, "B" varchar(10), primary key ("A"))
-- @@
create global temporary table t (a int)
-- @@
create local temporary column table #t (a int, b int)
-- @@
create table t2 like t with no data
-- @@
create table t3 as (select * from t) with data
-- @@
create view v as select a, b from t where c = 1
-- @@
create view v (x, y) as select a, b from t
-- @@
create index i on t (a, b desc)
-- @@
create unique index j on t (c)
-- @@
create sequence s start with 1 increment by 1
-- @@
create synonym syn for s.t
-- @@
create schema s owned by system
-- @@
create user u password "Secret123" no force_first_password_change
-- @@
create role r
-- @@
grant select on schema s to r with grant option
-- @@
grant select, insert on t to u
-- @@
revoke select on t from u
-- @@
drop table t cascade
-- @@
drop view v
-- @@
drop procedure p
-- @@
alter table t add (d int, e nvarchar(10))
-- @@
alter table t drop (d)
-- @@
alter table t alter (e nvarchar(20))
-- @@
alter table t partition by hash (a) partitions 4
-- @@
alter system alter configuration ('indexserver.ini', 'SYSTEM') set ('sql', 'plan_cache_size') = '2147483648' with reconfigure
-- @@
alter system clear sql plan cache
-- @@
alter system reclaim version space
-- @@
alter system disconnect session '300123'
-- @@
alter session set 'TIME_ZONE' = 'UTC'
-- @@
set schema s
-- @@
set transaction isolation level read committed
-- @@
lock table t in exclusive mode
-- @@
rollback
-- @@
savepoint sp1
-- @@
explain plan set statement_name = 'rf' for select * from m_tables where table_name like 'M\_%' escape '\'
-- @@
explain plan for select * from dummy
-- @@
call sys.statistics_schema_refresh()
-- @@
call p(1, 'two', ?)
-- @@
call p(a => 1, b => 'x', c => ?)
-- @@
do begin
  declare n int := 0;
  select count(*) into n from m_tables;
  select :n from dummy;
end
-- @@
do (in p_host nvarchar(64) => 'hana01', out o_cnt int => ?) begin
  select count(*) into o_cnt from m_connections where host = :p_host;
end
-- @@
do begin
  declare i int;
  for i in 1 .. 10 do
    insert into t values (:i);
  end for;
  while :i > 0 do
    i := :i - 1;
  end while;
end;
-- @@
do begin
  declare cursor c for select table_name from m_tables where schema_name = 'SYS';
  for r as c do
    select r.table_name from dummy;
  end for;
end
-- @@
do begin
  declare n int := 5;
  if :n > 3 then
    select 'big' from dummy;
  elseif :n > 1 then
    select 'medium' from dummy;
  else
    select 'small' from dummy;
  end if;
end
-- @@
do begin
  declare exit handler for sqlexception begin
    select ::sql_error_code, ::sql_error_message from dummy;
  end;
  insert into t values (1);
end
-- @@
do begin
  lt = select host, count(*) cnt from m_connections group by host;
  select * from :lt where cnt > 1;
end
-- @@
do begin
  begin
    select 1 from dummy;
  end;
  begin autonomous transaction
    insert into log_t values ('x');
  end;
end
-- @@
do begin
  declare a int array = array(1, 2, 3);
  declare n int = cardinality(:a);
  loop
    n = :n - 1;
    if :n <= 0 then break; end if;
  end loop;
end
-- @@
do begin
  declare v nvarchar(100);
  v = case when 1 = 1 then 'one' else 'other' end;
  select :v from dummy;
end
-- @@
create procedure p_top (in n int, out res table (host nvarchar(64), cnt int)) language sqlscript sql security invoker reads sql data as
begin
  res = select top :n host, count(*) cnt from m_connections group by host order by cnt desc;
end
-- @@
create function f_add (a int, b int) returns c int language sqlscript as
begin
  c = :a + :b;
end
-- @@
create function f_tab (p nvarchar(10)) returns table (x nvarchar(10)) language sqlscript as
begin
  return select :p as x from dummy;
end
-- @@
create or replace procedure p2 as begin select 1 from dummy; end
-- @@
select /* inline */ a /* between */, b from t /* after from */ where /* before cond */ x = 1
-- @@
select a, -- first column
  b -- second column
from t -- the table
where x = 1 -- the filter
-- @@
-- leading comment
/* and a block
   comment over lines */
select 1 from dummy
-- @@
select 1 from dummy -- trailing comment at the very end
-- @@
select 1 from dummy /* trailing block */
-- @@
select a from t where b = 1 /* unclosed comment till the end
select 2 from dummy
-- @@
select 'unclosed literal from dummy
-- @@
select "unclosed name from dummy
-- @@
select a--no space
from t
-- @@
select a/*tight*/from t
-- @@
select 1 from dummy; select 2 from dummy; select 3 from dummy
-- @@
select 1 from dummy;

select 2 from dummy;;
-- @@
select 'a;b' from dummy; select 'c''d;' from dummy
-- @@
select ';' || '--' || '/*' || '*/' from dummy
-- @@
select * from t where a = 'select * from x where y = 1 order by 2'
-- @@
select * from t where a = 'where' and b = 'from' and c = 'group by' and d = 'begin' and e = 'end;'
-- @@
select x from t where ((((a))))
-- @@
select f(g(h(1, 2), 3), (4), ((5))) from dummy
-- @@
select * from t where a in (1, 2, 3) and b in ('x', 'y') and (c, d) in ((1, 2), (3, 4))
-- @@
select ((select 1 from dummy)) from dummy
-- @@
select * from ((select 1 a from dummy) union all (select 2 from dummy)) x
-- @@
select unmatched ) paren ) from dummy
-- @@
select (unclosed, (paren from dummy
-- @@
select end, begin, case from t
-- @@
select left(host, 3), right(host, 2) from m_hosts left join t on 1 = 1
-- @@
select left from t
-- @@
select * from t order by 1; -- done
-- @@
SeLeCt A.X, b.y FrOm A InNeR jOiN b On A.id = B.id WhErE a.x > 0 GrOuP bY a.x, b.y HaViNg CoUnT(*) > 1 OrDeR bY 1
-- @@
select
    a,
    b
from
    t
where
    x = 1
-- @@
select	a,	b	from	t	where	x	=	1
-- @@
select host, port, service_name, active_status, process_id, detail from m_services where host like 'hana%' and port between 30000 and 39999 and service_name in ('indexserver', 'nameserver', 'xsengine') and active_status = 'YES' order by host, port
-- @@
select ü, "größe", 'äöü' from tabelle_ä where spalte_ß = 'ß'
-- @@
select $abc, a#b, _x, x1y2 from t$1
-- @@
select a.b.c, "a"."b"."c", a . b from t
-- @@
select 1e10, 1E+5, 2e-3x, 3.14.15 from dummy
-- @@
select * from t where a = - - 1 and b = -(-1) and c = 1 - - 1
-- @@
select count(*) from m_connections where connection_status = 'RUNNING' and (client_host like '10.%' or client_host is null) and start_time < add_seconds(now(), -3600 * 8)
-- @@
select top 20 statement_string, total_execution_time / 1000 ms, execution_count, total_execution_time / nullif(execution_count, 0) / 1000 avg_ms from m_sql_plan_cache where is_valid = 'TRUE' order by total_execution_time desc
-- @@
select c.host, c.connection_id, c.user_name, s.statement_string, s.last_executed_time from m_connections c join m_active_statements s on s.connection_id = c.connection_id where c.connection_status = 'RUNNING'
-- @@
select schema_name, table_name, round(memory_size_in_total / 1024 / 1024, 2) mb, record_count, loaded from m_cs_tables where schema_name not in ('SYS', '_SYS_STATISTICS') order by memory_size_in_total desc limit 50
-- @@
select lock_owner_transaction_id, lock_type, lock_mode, object_name, acquired_time from m_object_locks union all select lock_owner_transaction_id, lock_type, lock_mode, table_name, acquired_time from m_record_locks
-- @@
select host, port, to_varchar(add_seconds(to_timestamp('1970-01-01'), round(seconds_between('1970-01-01', time) / 600) * 600)) bucket, max(cpu) from m_load_history_service group by host, port, to_varchar(add_seconds(to_timestamp('1970-01-01'), round(seconds_between('1970-01-01', time) / 600) * 600)) order by 1, 2, 3
-- @@
select * from m_backup_catalog where entry_type_name = 'complete data backup' and state_name = 'successful' and sys_start_time > add_days(current_timestamp, -7) order by sys_start_time desc
-- @@
with hosts as (
  -- all hosts
  select distinct host from m_services
), load as (
  select host, avg(cpu) cpu from m_load_history_host group by host
)
select h.host, l.cpu
from hosts h
left join load l on l.host = h.host
order by l.cpu desc nulls last
-- @@
select h.host, (select max(time) from m_load_history_host x where x.host = h.host) last_time from m_hosts h where h.host in (select host from (select host, count(*) c from m_services group by host) where c > 2)
-- @@
select * from t where a = 1 and
-- comment line inside a condition
b = 2
-- @@
select a, /* x */ -- y
b from t
-- @@
select * from t where a =
-- the value
1
-- @@
/* header */ select 1 from dummy
-- @@
select 1 from dummy
-- last comment
-- @@
create table t (
  a int, -- the key
  b nvarchar(10) /* the name */,
  primary key (a)
)
-- @@
insert into t values ('-- not a comment', '/* neither */', 'but '' quoted')
-- @@
select '' empty, '''' one_quote, '''''' two_quotes, "" empty_name from dummy
-- @@
select a from t where x = 'multi
line
literal' and y = 1
-- @@
select "multi
line name" from t
-- @@
select a::int, b :: text, :x, : y from t
-- @@
select a % b, a & b, a | b, a ^ b, ~a, a @ b from t
-- @@
select {fn now()}, [a], `b` from t
-- @@
select 1 from dummy where 1 = 1 and 2 = 2 or 3 = 3 and not 4 = 5
-- @@
select case when a = 1 and b = 2 then 'x' when a between 1 and 2 then 'y' end from t where c = 1
-- @@
select * from t where a between (select min(a) from t) and (select max(a) from t) and b = 1
-- @@
select * from t where case when a > 0 then 1 else 0 end = 1 and b = 2
-- @@
select "select", 'from' as "where" from "order" where "group" = 'by'
-- @@
select a from t group by a order by a limit 1
-- @@
select a.x from a, b where a.id = b.id order by a.x
-- @@
select count(*) over () total, * from t
-- @@
select * from t where x = 1 with hint(ignore_plan_cache)
-- @@
select host as "Host", port as "Port" from m_services where 1 = 0 union all select 'none', 0 from dummy
-- @@
select 1 from dummy where '1' = '1' -- '
-- @@
select '--' from dummy -- '--'
-- @@
select '/*' from dummy /* '*/' */
-- @@
select 1
from dummy
where 1 = 1

order by 1
-- @@
update t
set a = case when b > 0 then 1 else 0 end,
    c = 'x'
where d in (select d from s)
-- @@
delete from t where a = 1 and b = 2 or c = 3
-- @@
select distinct top 5 a, b from t where c in (select c from s where d like '%x%') group by a, b having count(*) > (select avg(n) from u) order by a desc, b
-- @@
select * from m_load_history_host where time > add_seconds(now(), -3600) and host = 'hana01' and (cpu > 80 or memory_used > 1024 * 1024 * 1024 * 100)
-- @@
begin
  select 1 from dummy;
end
-- @@
end if
-- @@
)
-- @@
;
-- @@
-- only a comment
-- @@
/* only a block comment */
