-- Top statements by CPU time from the SQL plan cache
select top 30
    host, port,
    round(total_execution_time / 1000000, 1) as exec_s,
    execution_count,
    round(total_execution_time / nullif(execution_count, 0) / 1000, 2) as avg_ms,
    round(total_preparation_time / 1000000, 1) as prep_s,
    total_result_record_count as rows_total,
    statement_hash,
    substr(statement_string, 1, 200) as statement
from m_sql_plan_cache
order by total_execution_time desc;
