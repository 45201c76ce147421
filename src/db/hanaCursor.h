#pragma once
// Statement execution of the HANA driver: the cursor handed back by
// execute_query_desc, value conversion between the client and the driver
// contract, and the 8-byte ids of statements and result sets.
#include "db/dbi.h"
#include "db/dbi_hana.h"
#include "db/rowStore.h"
#include "hdb/cursor.h"

#include <memory>
#include <string>

// The connection as a HANA connection; throws dbException for anything else.
std::shared_ptr<hanaConnection> asHana(const dbConnectionPtr& conn);

// Server ids: 8 bytes, little-endian.
std::string idBytes(uint64_t id);
uint64_t idNumber(const std::string& bytes);

dbValue fromHdb(const hdb::Value& v);
hdb::Value toHdb(const dbValue& v);
dbColumn describeColumn(const hdb::ColumnInfo& c);
// Up to maxRows further rows of rs into s, a page at a time.
void fillStore(rowStore& s, hdb::ResultSet& rs, size_t maxRows);

// cursor_mod: the cursor of one execute_query_desc. It stays with the caller (the
// console) while result sets are read and keeps the connection alive meanwhile.
class hanaCursor : public dbCursor {
public:
    explicit hanaCursor(std::shared_ptr<hanaConnection> conn);
    ~hanaCursor() override;

    // Clears the remembered function code and result-set ids, then prepares.
    std::string prepare(const std::string& sql);
    // Executes with one parameter row; remembers the function code.
    void execute(const std::string& id, const hdb::Row& row);

    hdb::FunctionCode functionCode() const { return cur_->functionCode(); }
    // Up to n further rows of result set k (a console reading on after its fetch
    // limit). Throws what the client throws.
    dbResultSet fetchmany(size_t n, size_t k);
    // The same into a compact store.
    rowStore fetchStore(size_t n, size_t k);
    hdb::Cursor& client() { return *cur_; }

    dbConnectionPtr connection() const override { return conn_; }
    std::vector<dbDescription> descriptions() const override;
    int64_t rowcount() const override { return cur_->rowsAffected(); }
    std::vector<dbResultSetId> resultSetIds() const override;

private:
    std::shared_ptr<hanaConnection> conn_;
    std::unique_ptr<hdb::Cursor> cur_;
};
