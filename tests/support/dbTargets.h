#pragma once
// Suites that run the same cases against HANA (hanasim) and SQLite.
#include "db/dbi_hana.h"
#include "db/dbi_sqlite.h"
#include "hanasimServer.h"

#include <string>
#include <vector>

class HanaAndSqliteTest : public HanasimTest {
protected:
    struct Target {
        const char* name;
        dbDriver* drv;
        connConfig conf;
    };
    // hanasim, and a SQLite file of the given name in the test's folder.
    std::vector<Target> targets(const std::string& sqliteFile)
    {
        connConfig slt;
        slt.dbi = "SLT";
        slt.host = dir.file(sqliteFile);
        return {{"HANA", &hana, hanasimConfig(server->port())}, {"SQLite", &sqlite, slt}};
    }
    // One query on a connection of its own.
    dbResultSet query(Target& t, const std::string& sql)
    {
        auto c = t.drv->create_connection(t.conf);
        dbResultSet r = t.drv->execute_query(c, sql);
        t.drv->close_connection(c);
        return r;
    }
    hdbi hana;
    sqliteDriver sqlite;
};
