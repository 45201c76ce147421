// Schemas as attached database files, and the catalogue views over all of them
// (SYS.TABLES, SYS.TABLE_COLUMNS, SYS.VIEWS, SYS.SCHEMAS, SYS.SEQUENCES, SYS.USERS,
// SYS.INDEXES, SYS.CONSTRAINTS, SYS.PROCEDURES, SYS.PROCEDURE_PARAMETERS) as the
// session's temporary tables, filled when a statement reads them.
#include "procedures.h"
#include "functions.h"
#include "sqlscript.h"
#include "sqlsession.h"

#include <sqlite3.h>

#include <set>

namespace hanasim {

namespace {

std::set<std::string> attached(sqlite3* db)
{
    std::set<std::string> names;
    sqlite3_stmt* st = nullptr;
    // If the prepare fails, st stays null, sqlite3_step returns something other than SQLITE_ROW,
    // and the set comes back empty.
    sqlite3_prepare_v2(db, "select name from pragma_database_list", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // main and temp belong to every connection and are no schema files, so syncSchemas must
        // not see them as candidates for a detach.
        if (n != "main" && n != "temp")
            names.insert(n);
    }
    sqlite3_finalize(st);
    return names;
}

// HANA's name and SQL type number of a column's declared type (numbers as JDBC's, which HANA uses).
struct TypeName {
    // Points to string literals in hanaTypeName, so it stays valid after the struct is gone.
    const char* name;
    int id;
};
// declUpper has to be in upper case already, since the BOOL test is a plain prefix comparison. It
// separates two declarations that share one type code: TinyInt declared as BOOLEAN gives BOOLEAN
// with 16, otherwise TINYINT with -6. Callers without a declaration pass an empty text and get the
// plain name. Codes not listed fall back to NVARCHAR.
TypeName hanaTypeName(hdb::TypeCode t, const std::string& declUpper)
{
    using T = hdb::TypeCode;
    switch (t) {
    case T::TinyInt: return declUpper.rfind("BOOL", 0) == 0 ? TypeName{"BOOLEAN", 16} : TypeName{"TINYINT", -6};
    case T::SmallInt: return {"SMALLINT", 5};
    case T::Int: return {"INTEGER", 4};
    case T::BigInt: return {"BIGINT", -5};
    case T::Decimal: return {"DECIMAL", 3};
    case T::SmallDecimal: return {"SMALLDECIMAL", 3};
    case T::Real: return {"REAL", 7};
    case T::Double: return {"DOUBLE", 8};
    case T::VarChar: return {"VARCHAR", 12};
    case T::NVarChar: return {"NVARCHAR", -9};
    case T::AlphaNum: return {"ALPHANUM", -9};
    case T::ShortText: return {"NVARCHAR", -9};
    case T::VarBinary: return declUpper.rfind("BINARY", 0) == 0 ? TypeName{"VARBINARY", -3} : TypeName{"VARBINARY", -3};
    case T::Blob: return {"BLOB", 2004};
    case T::Clob: return {"CLOB", 2005};
    case T::NClob: return {"NCLOB", 2011};
    case T::Text: return {"NCLOB", 2011};
    case T::BinText: return {"NCLOB", 2011};
    case T::DayDate: return {"DATE", 91};
    case T::SecondTime: return {"TIME", 92};
    // SECONDDATE and TIMESTAMP share the number 93, so only the name tells them apart.
    case T::SecondDate: return {"SECONDDATE", 93};
    case T::LongDate: return {"TIMESTAMP", 93};
    case T::Boolean: return {"BOOLEAN", 16};
    default: return {"NVARCHAR", -9};
    }
}

// hanasim_type(declared type, what): 'name', 'id', 'length' or 'scale' of HANA's type
void fnType(sqlite3_context* ctx, int, sqlite3_value** a)
{
    // A null declaration is treated as an empty one, so typeFromDeclaration decides the type of a
    // column that has none.
    const unsigned char* d = sqlite3_value_text(a[0]);
    const std::string decl = d ? upper(reinterpret_cast<const char*>(d)) : std::string();
    const std::string what = reinterpret_cast<const char*>(sqlite3_value_text(a[1]));
    const TypeSpec spec = typeFromDeclaration(decl, 7);
    const TypeName n = hanaTypeName(spec.type, decl);
    // SQLITE_STATIC lets SQLite keep the pointer without copying, which holds because the name is
    // a literal.
    if (what == "name")
        return sqlite3_result_text(ctx, n.name, -1, SQLITE_STATIC);
    if (what == "id")
        return sqlite3_result_int(ctx, n.id);
    // LOB types report length 0 instead of the length in the type specification.
    if (what == "length")
        return sqlite3_result_int(ctx, hdb::isLobType(spec.type) ? 0 : spec.length);
    // The marker 32767 must not show up as a real scale, so the view gets null for it.
    if (spec.type == hdb::TypeCode::Decimal && spec.fraction == 32767)
        return sqlite3_result_null(ctx);  // floating decimal
    // Any other value of the second argument ends here too, so 'scale' is the fallback and is not
    // tested by name.
    sqlite3_result_int(ctx, spec.fraction);
}

}  // namespace

// Brings the attached databases to the catalogue's current set of schemas. With an unchanged
// version it returns at once, so calling it before each statement costs little. With A and B
// attached and B and C wanted, it detaches A, attaches C and leaves B alone.
void SqlSession::syncSchemas()
{
    // Read before the schema list, so that a change between the two reads leaves the older number
    // stored and leads to another pass.
    const long version = catalog_.schemaVersion();
    if (version == schemaVersion_)
        return;
    // A negative version means no pass has completed yet, so the function is registered now. If
    // that first pass stays incomplete, the next one registers it again, which merely replaces it.
    if (schemaVersion_ < 0)
        sqlite3_create_function_v2(db_, "hanasim_type", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnType,
                                   nullptr, nullptr, nullptr);
    const std::map<std::string, std::string> wanted = catalog_.schemas();
    const std::set<std::string> have = attached(db_);
    // Collects the outcome of all detaches and attaches. One failure does not stop the others, it
    // only keeps the new version from being stored.
    bool complete = true;
    // Detaching comes first, which also frees places under SQLite's limit on attached databases
    // before new ones are added.
    for (const std::string& n : have)
        if (!wanted.count(n))
            complete &= sqlite3_exec(db_, ("detach database \"" + n + "\"").c_str(), nullptr, nullptr, nullptr) ==
                        SQLITE_OK;
    for (const auto& [n, owner] : wanted) {
        if (have.count(n))
            continue;
        sqlite3_stmt* st = nullptr;
        // ATTACH takes expressions for both the file and the name, so both can be bound and need
        // no quoting.
        sqlite3_prepare_v2(db_, "attach database ?1 as ?2", -1, &st, nullptr);
        const std::string file = catalog_.schemaFile(n);
        sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, n.c_str(), -1, SQLITE_TRANSIENT);
        // ATTACH yields no rows, so SQLITE_DONE is its success result.
        complete &= sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    // (a detach refused inside a transaction is tried again at the next statement)
    if (complete)
        schemaVersion_ = version;
}

// Rebuilds all catalogue tables from scratch: create them if needed, empty them, then fill them
// from each source. Nothing is updated in place, so dropped objects vanish with the next call.
void SqlSession::refreshCatalog()
{
    // The inserts below name no columns and rely on the order given here, so a column added or
    // moved needs the same change in its insert. Because of "if not exists", a table already made
    // keeps its layout until the connection closes.
    static const char* const ddl[] = {
        "create temp table if not exists _hanasim_sys_tables (schema_name nvarchar(256), table_name nvarchar(256), "
        "table_oid bigint, comments nvarchar(5000), is_logged varchar(5), is_system_table varchar(5), "
        "is_column_table varchar(5), table_type varchar(16), is_temporary varchar(5), "
        "temporary_table_type varchar(16), is_user_defined_type varchar(5), has_primary_key varchar(5))",
        "create temp table if not exists _hanasim_sys_table_columns (schema_name nvarchar(256), "
        "table_name nvarchar(256), table_oid bigint, column_name nvarchar(256), position integer, "
        "data_type_id smallint, data_type_name varchar(16), \"offset\" smallint, length integer, scale integer, "
        "is_nullable varchar(5), default_value nvarchar(5000), collation nvarchar(256), comments nvarchar(5000), "
        "column_id bigint, generation_type varchar(64))",
        "create temp table if not exists _hanasim_sys_views (schema_name nvarchar(256), view_name nvarchar(256), "
        "view_oid bigint, owner_name nvarchar(256), comments nvarchar(5000), is_column_view varchar(5), "
        "view_type varchar(16), definition nclob, is_valid varchar(5))",
        "create temp table if not exists _hanasim_sys_schemas (schema_name nvarchar(256), schema_owner "
        "nvarchar(256), has_privileges varchar(5), create_time timestamp)",
        "create temp table if not exists _hanasim_sys_sequences (schema_name nvarchar(256), sequence_name "
        "nvarchar(256), sequence_oid bigint, start_number bigint, min_value bigint, max_value bigint, "
        "increment_by bigint, is_cycled varchar(5), reset_by_query nvarchar(256), cache_size integer)",
        "create temp table if not exists _hanasim_sys_users (user_name nvarchar(256), user_id bigint, "
        "usergroup_name nvarchar(256), creator nvarchar(256), create_time timestamp, user_deactivated varchar(5), "
        "is_password_enabled varchar(5), admin_given_password varchar(5), user_mode varchar(16))",
        "create temp table if not exists _hanasim_sys_indexes (schema_name nvarchar(256), table_name nvarchar(256), "
        "table_oid bigint, index_name nvarchar(256), index_oid bigint, index_type varchar(16), "
        "\"constraint\" varchar(32))",
        "create temp table if not exists _hanasim_sys_constraints (schema_name nvarchar(256), table_name "
        "nvarchar(256), column_name nvarchar(256), position integer, constraint_name nvarchar(256), "
        "is_primary_key varchar(5), is_unique_key varchar(5), check_condition nclob)",
        "create temp table if not exists _hanasim_sys_procedures (schema_name nvarchar(256), procedure_name "
        "nvarchar(256), procedure_oid bigint, sql_security varchar(7), default_schema_name nvarchar(256), "
        "input_parameter_count integer, output_parameter_count integer, inout_parameter_count integer, "
        "result_set_count integer, is_unicode varchar(5), definition nclob, procedure_type varchar(10), "
        "read_only varchar(5), is_valid varchar(5), owner_name nvarchar(256))",
        "create temp table if not exists _hanasim_sys_procedure_parameters (schema_name nvarchar(256), "
        "procedure_name nvarchar(256), procedure_oid bigint, parameter_name nvarchar(256), data_type_id smallint, "
        "data_type_name varchar(16), length integer, scale integer, position integer, "
        "table_type_schema nvarchar(256), table_type_name nvarchar(256), parameter_type varchar(7), "
        "has_default_value varchar(5), is_nullable varchar(5))",
    };
    for (const char* d : ddl)
        exec(d);
    exec("create temp table if not exists _hanasim_sys_functions (schema_name nvarchar(256), function_name "
         "nvarchar(256), function_oid bigint, sql_security varchar(7), default_schema_name nvarchar(256), "
         "input_parameter_count integer, return_value_count integer, is_unicode varchar(5), definition nclob, "
         "function_type varchar(10), function_usage_type varchar(9), is_valid varchar(5), owner_name nvarchar(256))");
    // Each table filled below has to be in this list, otherwise its rows would double with every
    // refresh.
    for (const char* t : {"tables", "table_columns", "views", "schemas", "sequences", "users", "indexes",
                          "constraints", "procedures", "procedure_parameters", "functions"})
        exec(std::string("delete from temp._hanasim_sys_") + t);

    // every schema: the main one (the login user's) and the attached ones
    std::vector<std::pair<std::string, std::string>> dbs{{"main", mainSchema()}};
    // A schema that is in the catalogue but not attached yet is passed over, because a query on
    // its sqlite_master would fail. It still gets its row in the schemas table further down.
    for (const auto& [n, owner] : catalog_.schemas())
        if (attached(db_).count(n))
            dbs.emplace_back(n, n);
    // The main database stands for the login user's schema, so this one name serves as schema,
    // owner and user name.
    const std::string user = mainSchema();
    for (const auto& [db, schema] : dbs) {
        // s is the schema name as an SQL text value, q the database name as a quoted identifier.
        // They differ for the main database, where q is "main" and s is the user's name.
        const std::string s = sqlQuote(schema), q = "\"" + db + "\"";
        // the user's objects (m. before the names in joins)
        auto ownOf = [&](const std::string& m) {
            return m + "name not like 'sqlite_%' and " + m + "name not like '_hanasim_%'" +
                   (db == "main" ? " and lower(" + m + "name) not in (select name from main._hanasim_system_objects)"
                                 : std::string());
        };
        const std::string own = ownOf("");
        // sqlite_master keeps the text of the CREATE statement, so a mark left in it tells row
        // tables from column tables.
        const std::string isRow = std::string("instr(m.sql, '") + kRowTableMark + "') > 0";
        exec("insert into temp._hanasim_sys_tables select " + s + ", upper(m.name), m.rowid, null, 'TRUE', 'FALSE', "
             "case when " + isRow + " then 'FALSE' else 'TRUE' end, case when " + isRow + " then 'ROW' else "
             "'COLUMN' end, 'FALSE', null, 'FALSE', case when exists (select 1 from pragma_table_info(m.name, " +
             sqlQuote(db) + ") where pk > 0) then 'TRUE' else 'FALSE' end from " + q +
             ".sqlite_master m where type = 'table' and " + ownOf("m."));
        // cid counts from 0 and HANA's position from 1. For the table with rowid 12, the column
        // with cid 2 gets position 3 and column id 12002. The pk test is needed beside "notnull"
        // because SQLite does not set that flag for a key column declared without NOT NULL. Views
        // are included, so their columns are listed here as well.
        exec("insert into temp._hanasim_sys_table_columns select " + s + ", upper(m.name), m.rowid, upper(c.name), "
             "c.cid + 1, hanasim_type(c.type, 'id'), hanasim_type(c.type, 'name'), 0, hanasim_type(c.type, "
             "'length'), hanasim_type(c.type, 'scale'), case when c.\"notnull\" or c.pk > 0 then 'FALSE' else "
             "'TRUE' end, c.dflt_value, null, null, m.rowid * 1000 + c.cid, null from " + q +
             ".sqlite_master m, pragma_table_info(m.name, " + sqlQuote(db) + ") c where m.type in ('table', "
             "'view') and " + ownOf("m."));
        // The definition is what follows the first " as ". In "create view v as select 1" that
        // starts at 14, so the text is taken from 18, "select 1". The search runs on the
        // lower-cased text but cuts the original, which works because lower changes no positions.
        exec("insert into temp._hanasim_sys_views select " + s + ", upper(name), rowid, " + s + ", null, 'FALSE', "
             "'ROW', substr(sql, instr(lower(sql), ' as ') + 4), 'TRUE' from " + q + ".sqlite_master where type = "
             "'view' and " + own);
        // The origin is 'pk' or 'u' for indexes that SQLite made for a constraint and 'c' for
        // those from CREATE INDEX, which count as UNIQUE only by their flag. A key index gets the
        // same generated name as its row in the constraints table, so the two can be joined. Table
        // rowid 7 and index sequence 1 give the index id 701.
        exec("insert into temp._hanasim_sys_indexes select " + s + ", upper(m.name), m.rowid, case when i.origin = "
             "'pk' then '_SYS_TREE_RS_' || m.rowid || '_#0_#P0' else upper(i.name) end, m.rowid * 100 + i.seq, "
             "'BTREE', case i.origin when 'pk' then 'PRIMARY KEY' when 'u' then 'UNIQUE' else case when i.\"unique\" "
             "then 'UNIQUE' else null end end from " + q + ".sqlite_master m, pragma_index_list(m.name, " +
             sqlQuote(db) + ") i where m.type = 'table' and " + ownOf("m."));
        // Primary keys are read from the columns and not from the index list, because an INTEGER
        // PRIMARY KEY is the rowid itself and has no index. pk is already the column's place in
        // the key, counted from 1.
        exec("insert into temp._hanasim_sys_constraints select " + s + ", upper(m.name), upper(c.name), c.pk, "
             "'_SYS_TREE_RS_' || m.rowid || '_#0_#P0', 'TRUE', 'TRUE', null from " + q + ".sqlite_master m, "
             "pragma_table_info(m.name, " + sqlQuote(db) + ") c where m.type = 'table' and c.pk > 0 and " +
             ownOf("m."));
        // Only origin 'u' is taken, so a unique index made by CREATE INDEX is listed as an index
        // but not as a constraint. seqno counts from 0, hence the 1 added.
        exec("insert into temp._hanasim_sys_constraints select " + s + ", upper(m.name), upper(ic.name), ic.seqno + "
             "1, upper(i.name), 'FALSE', 'TRUE', null from " + q + ".sqlite_master m, pragma_index_list(m.name, " +
             sqlQuote(db) + ") i, pragma_index_info(i.name, " + sqlQuote(db) + ") ic where m.type = 'table' and "
             "i.origin = 'u' and " + ownOf("m."));
    }
    exec("insert into temp._hanasim_sys_schemas values ('SYS', 'SYS', 'TRUE', null), ('PUBLIC', 'SYS', 'TRUE', null), "
         "('_SYS_STATISTICS', 'SYS', 'TRUE', null), ('SYS_DATABASES', 'SYS', 'TRUE', null), (" + sqlQuote(user) +
         ", " + sqlQuote(user) + ", 'TRUE', null)");
    for (const auto& [n, owner] : catalog_.schemas())
        exec("insert into temp._hanasim_sys_schemas values (" + sqlQuote(n) + ", " + sqlQuote(owner) +
             ", 'TRUE', null)");
    // Sequences, functions and procedures have no rowid to use, so they share this counter, and
    // the first one gets 150001. The numbers are dealt anew with each refresh and can shift when
    // objects are added or dropped.
    long long oid = 150000;
    for (const Catalog::Sequence& q : catalog_.sequences())
        exec("insert into temp._hanasim_sys_sequences values (" + sqlQuote(q.schema) + ", " + sqlQuote(q.name) +
             ", " + std::to_string(++oid) + ", " + std::to_string(q.start) + ", " + std::to_string(q.minValue) +
             ", " + std::to_string(q.maxValue) + ", " + std::to_string(q.increment) + ", '" +
             (q.cycle ? "TRUE" : "FALSE") + "', null, 1)");
    exec("insert into temp._hanasim_sys_users values ('SYS', 0, 'DEFAULT', 'SYS', null, 'FALSE', 'TRUE', 'FALSE', "
         "'LOCAL'), ('SYSTEM', 1, 'DEFAULT', 'SYS', null, 'FALSE', 'TRUE', 'FALSE', 'LOCAL')");
    // Without this test, a session whose main schema is SYSTEM would list that user twice.
    if (user != "SYSTEM")
        exec("insert into temp._hanasim_sys_users values (" + sqlQuote(user) + ", 100, 'DEFAULT', 'SYSTEM', null, "
             "'FALSE', 'TRUE', 'FALSE', 'LOCAL')");

    // created functions (main schema)
    {
        sqlite3_stmt* fs = nullptr;
        // The definitions are collected first, so the select is finished before the inserts start.
        std::vector<std::string> defs;
        sqlite3_prepare_v2(db_, "select definition from main._hanasim_functions order by name", -1, &fs, nullptr);
        while (sqlite3_step(fs) == SQLITE_ROW)
            defs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(fs, 0)));
        sqlite3_finalize(fs);
        for (const std::string& d : defs) {
            UserFunction f;
            try {
                f = parseFunction(d);
            } catch (...) {
                // A definition that does not parse is left out and takes no number, so one bad
                // function does not make the whole refresh fail.
                continue;
            }
            exec("insert into temp._hanasim_sys_functions values (" + sqlQuote(user) + ", " + sqlQuote(upper(f.name)) +
                 ", " + std::to_string(++oid) + ", 'DEFINER', " + sqlQuote(user) + ", " +
                 std::to_string(f.params.size()) + ", " + (f.table ? "0" : "1") + ", 'FALSE', " + sqlQuote(d) +
                 ", 'SQLSCRIPT', '" + (f.table ? "TABLE" : "SCALAR") + "', 'TRUE', " + sqlQuote(user) + ")");
        }
    }
    // created procedures (main schema) with their parameters
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "select name, definition from main._hanasim_procedures order by name", -1, &st, nullptr);
    std::vector<std::pair<std::string, std::string>> procs;
    while (sqlite3_step(st) == SQLITE_ROW)
        procs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    for (const auto& [name, definition] : procs) {
        // Stays null when loading throws. The procedure is then still listed with its definition,
        // but with no parameters and counts of 0.
        std::shared_ptr<const ProcedureDef> def;
        try {
            def = loadProcedure(*this, name);
        } catch (...) {
        }
        int in = 0, out = 0, inout = 0;
        const std::string proc = sqlQuote(upper(name)), schema = sqlQuote(user);
        // Taken once, so that the procedure's row and its parameter rows carry the same id.
        const std::string oidText = std::to_string(++oid);
        int position = 0;
        // The conditional yields a temporary copy of the list, or an empty one for a null def, and
        // the range-for keeps it alive for the whole loop.
        for (const hdb::ParameterInfo& prm : def ? def->params : std::vector<hdb::ParameterInfo>{}) {
            const bool isIn = prm.direction == hdb::ParamDirection::In,
                       isOut = prm.direction == hdb::ParamDirection::Out;
            (isIn ? in : isOut ? out : inout) += 1;
            // tableParams may be shorter than params, and a missing entry means no table type.
            // position still counts from 0 here and is raised in the insert, so the third
            // parameter reads entry 2 and is stored with position 3.
            const bool table = size_t(position) < def->tableParams.size() && def->tableParams[size_t(position)];
            const TypeName tn = table ? TypeName{"TABLE_TYPE", 0} : hanaTypeName(prm.type, "");
            exec("insert into temp._hanasim_sys_procedure_parameters values (" + schema + ", " + proc + ", " +
                 oidText + ", " + sqlQuote(upper(prm.name)) + ", " + std::to_string(tn.id) + ", '" + tn.name + "', " +
                 std::to_string(prm.length) + ", " + std::to_string(prm.fraction) + ", " +
                 std::to_string(++position) + ", null, null, '" + (isIn ? "IN" : isOut ? "OUT" : "INOUT") +
                 "', 'FALSE', 'TRUE')");
        }
        // Written after the loop, because the three counts are complete only then.
        exec("insert into temp._hanasim_sys_procedures values (" + schema + ", " + proc + ", " + oidText +
             ", 'DEFINER', " + schema + ", " + std::to_string(in) + ", " + std::to_string(out) + ", " +
             std::to_string(inout) + ", 0, 'FALSE', " + sqlQuote(definition) + ", 'SQLSCRIPT', 'FALSE', 'TRUE', " +
             schema + ")");
    }
}

}  // namespace hanasim
