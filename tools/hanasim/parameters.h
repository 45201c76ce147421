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
// hdb::ProtocolError for data that does not fit the part. A LOB without "last
// data" continues in WRITELOB requests: it is listed in `open` with the bytes
// that came so far, its value in `rows` is set once it is complete.
struct OpenLob {
    size_t row, column;
    hdb::TypeCode type;
    std::string data;  // raw bytes (CESU-8 for character LOBs)
    bool complete = false;
};
struct ParameterRows {
    std::vector<std::vector<hdb::Value>> rows;
    std::vector<OpenLob> open;
};
ParameterRows decodeParameterRows(const hdb::Part& part, const std::vector<hdb::ParameterInfo>& inputs);
// The value of a LOB parameter from its bytes.
hdb::Value lobParameterValue(hdb::TypeCode type, std::string_view data);

}  // namespace hanasim
