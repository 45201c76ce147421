#pragma once
// The PARAMETERS part of an EXECUTE, as hanasim reads it.
//
// LOB values: each LOB parameter's field holds options, the length of its data
// and a position; the data of the row's LOBs follows the row's field values, in
// parameter order. The position is not used: the clients in use disagree on it
// by one (one counts from 1, the other from 0), while both put the data right
// after the fields. Rows of a batch follow each other, each with its LOB data.
#include "hdb/codec.h"
#include "hdb/types.h"

#include <vector>

namespace hanasim {

// `inputs` are the statement's input parameters in order; the fraction of a
// FIXED8/12/16 value comes from there. Strings come back as UTF-8 text, binary
// and BLOB data as hdb::Binary, character LOBs as UTF-8 text. Throws
// hdb::ProtocolError for data that does not fit the part, and SqlError for a
// LOB that would continue in a WRITELOB request.
std::vector<std::vector<hdb::Value>> decodeParameterRows(const hdb::Part& part,
                                                         const std::vector<hdb::ParameterInfo>& inputs);

}  // namespace hanasim
