-- header
select a.host, a.port, count(*) cnt, sum(b.x) / 312 as y, -1 z, case when a.x > 0 then 'yes; select' else 'no''s' end flag
from m_load_history_host a inner join m_load_history_service b on a.host = b.host and a.port = b.port left outer join t3 on t3.x=a.x
where a.time between ? and ? and a.host = :host or (a.x in (select x from t where y = 1))
group by a.host, a.port having count(*) > 1 order by 1 desc;
with c1 as (select 1 x from dummy), c2 as (select 2 x from dummy) select * from c1 union all select * from c2;
insert into t (a, b) values (1, 'x'), (2, 'y');
update t set a = 1, b = 2 where c = 3;
delete from t where x /* odd */ = 1;
create column table "S"."T" (a int primary key, b nvarchar(10), c decimal(10,2));
do begin
  declare n int;
  select count(*) into n from dummy;
  if :n > 0 then insert into t values (1); elseif :n < 0 then select 1 from dummy; else select 2 from dummy; end if;
  for r as c do select r.x from dummy; end for;
end;
select row_number() over (partition by host order by time desc) rn from m_load_history_host
