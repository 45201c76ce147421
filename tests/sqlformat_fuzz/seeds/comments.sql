select /* c1 */ a, -- c2
/* own line */ b
-- before from
from t /* unclosed
select
