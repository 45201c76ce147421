#pragma once
// One result set of an execution: its columns, its server id, and the rows,
// decoded straight from the reply buffers as they are fetched (FETCHNEXT
// pages of the caller's fetch size). While one page is decoded, the request
// for the next is on the wire already (one page ahead at most; see
// Session::sendAhead).
#include "hdb/session.h"
#include "hdb/types.h"

#include <memory>
#include <string>
#include <vector>

namespace hdb {

using Row = std::vector<Value>;

class ResultSet {
public:
    // data may be nullptr (no rows in the reply yet).
    ResultSet(std::weak_ptr<Session> session, std::vector<ColumnInfo> columns, std::string id,
              std::shared_ptr<const std::string> buffer, const Part* data, size_t fetchSize);
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    const std::vector<ColumnInfo>& columns() const { return columns_; }
    const std::string& id() const { return id_; }
    size_t fetchSize() const { return fetchSize_; }
    void setFetchSize(size_t n) { fetchSize_ = n ? n : 1; }

    // Appends up to maxRows rows, row after row, to flat (columns() values per
    // row); returns the number of rows appended (0 at the end).
    size_t fetch(std::vector<Value>& flat, size_t maxRows);
    std::vector<Row> fetchmany(size_t maxRows);
    std::vector<Row> fetchall();
    std::optional<Row> fetchone();

    // True once every row was delivered.
    bool exhausted() const { return rowsLeft_ == 0 && last_; }
    // True when the server no longer holds the cursor.
    bool closedOnServer() const { return serverClosed_; }
    bool hasLobColumns() const { return hasLobs_; }
    // Sends CLOSERESULTSET unless the server closed it already.
    void close();

private:
    void takePart(std::shared_ptr<const std::string> buffer, const Part* data);
    void fetchNext();
    void sendAhead();
    void settleAhead();
    void finishIfDone();

    std::weak_ptr<Session> session_;
    std::vector<ColumnInfo> columns_;
    std::string id_;
    size_t fetchSize_;
    std::shared_ptr<const std::string> buffer_;
    Reader rows_;
    int64_t rowsLeft_ = 0;
    bool last_ = false;
    bool serverClosed_ = false;
    bool hasLobs_ = false;
    uint64_t ahead_ = 0;  // ticket of the FETCHNEXT sent ahead, 0 for none
};

}  // namespace hdb
