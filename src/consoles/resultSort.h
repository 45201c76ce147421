#pragma once
// The row order of a result grid without the widget: sorting by one column by the
// column's values (numbers as numbers, time stamps as time, texts by their bytes),
// nulls last in both directions, equal values in the server's order; and the rows
// that a filter keeps.
#include "db/rowStore.h"

#include <functional>
#include <vector>

// The rows (indexes into rows) ordered by column col.
std::vector<int> sortedRows(const rowStore& rows, int col, bool descending);

// The entries of order (all rows 0..rowCount-1 when order is empty) for which keep
// says yes.
std::vector<int> filteredRows(const std::vector<int>& order, int rowCount, const std::function<bool(int)>& keep);
