#pragma once
// A test suite that shares one hanasim server (on a fresh database) among its tests.
#include "hanasim_process.h"
#include "testutil.h"

#include "hdb/connection.h"

#include <gtest/gtest.h>

class HanasimSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        server_ = new HanasimProcess(dir_->file("suite.sqlite"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete dir_;
        server_ = nullptr;
        dir_ = nullptr;
    }
    // Our client's parameters for the suite's server.
    static hdb::ConnectParams connectParams(int dataFormatVersion = 8)
    {
        hdb::ConnectParams p;
        p.port = server_->port();
        p.user = HanasimProcess::user();
        p.password = HanasimProcess::password();
        p.dataFormatVersion = dataFormatVersion;
        return p;
    }
    static inline TempDir* dir_ = nullptr;
    static inline HanasimProcess* server_ = nullptr;
};
