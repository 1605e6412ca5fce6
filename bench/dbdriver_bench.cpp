// One database round trip per driver, as a record operation makes it: a
// describe of the table and a select of one row, each with its own
// connection. Roads: SQLite through ODBC, PostgreSQL through ODBC (psqlodbc,
// ANSI) and PostgreSQL through libpq. The PostgreSQL roads need PGHOST (see
// scripts/pg-cluster); the ODBC configuration is written to a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/benchsupport.h"
#include "data/iodbc.h"
#include "data/webhandle_db.h"
#include "linux/pgsql.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivsettings.h"

namespace fs = std::filesystem;
using namespace kiv;

namespace {

// Built once by setup() and destroyed at program exit. It makes a temporary home with its tmp
// folder and an ODBC configuration with benchlite (SQLite) and benchpg. It also creates one table
// with one row in SQLite and, with PGHOST, in a new PostgreSQL database named after the process
// id.
struct Setup {
  fs::path dir;
  std::string pgdb;
  bool pg = false;

  Setup() {
    std::string templ = (fs::temp_directory_path() / "kivbench.XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    fs::create_directories(dir / "tmp");
    reqctx().nvhome = dir.string();
    pg = std::getenv("PGHOST") != nullptr;
    pgdb = "kivbench_" + std::to_string(::getpid());
    bench::write_odbc_config(dir, "[benchlite]\nDriver=SQLite3\nDatabase=" + (dir / "bench.db").string() + "\n" +
                                      bench::pg_source("benchpg", pgdb));
    const char* table =
        "create table kiv_case (id_num integer, title varchar(80), status varchar(20), opened date, "
        "problem text)";
    const char* row = "insert into kiv_case values (1, 'Printer jams', 'Open', '2001-03-05', 'Paper tray 2')";
    // The replies are not checked here; a failed setup shows only as the error a round trip then
    // reports.
    iodbc::kivodbcexec(nullptr, 0, "benchlite", table);
    iodbc::kivodbcexec(nullptr, 0, "benchlite", row);
    if (pg) {
      pgsql::kivodbcexecute(nullptr, 0, "postgres", "create database " + pgdb);
      pgsql::kivodbcexecute(nullptr, 0, pgdb, table);
      pgsql::kivodbcexecute(nullptr, 0, pgdb, row);
    }
  }
  ~Setup() {
    // "with (force)" drops the database even while other sessions are still connected to it.
    if (pg) pgsql::kivodbcexecute(nullptr, 0, "postgres", "drop database if exists " + pgdb + " with (force)");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Shared by all benchmarks and built at its first call, so a run that never calls it creates
// nothing.
Setup& setup() {
  static Setup s;
  return s;
}

// Each iteration makes a describe through the info call and then a select of row 1. The first
// non-zero rc marks the benchmark skipped with the driver's message and ends the loop.
// DoNotOptimize keeps the fetched rows in use.
template <class Exec, class Info>
void round_trip(benchmark::State& state, const std::string& db, Exec exec, Info info) {
  for (auto _ : state) {
    const DriverReply described = info(nullptr, 15, db, "select * from kiv_case");
    if (described.rc != 0) {
      state.SkipWithError(described.odbcerror.c_str());
      break;
    }
    const DriverReply found = exec(nullptr, 0, db, "select * from kiv_case where id_num=1");
    if (found.rc != 0) {
      state.SkipWithError(found.odbcerror.c_str());
      break;
    }
    benchmark::DoNotOptimize(found.odbcdata);
  }
}

void BM_SqliteOdbc(benchmark::State& state) {
  setup();
  round_trip(state, "benchlite", &iodbc::kivodbcexec, &iodbc::kivodbcinfo);
}

void BM_PostgresOdbc(benchmark::State& state) {
  if (!setup().pg) {
    state.SkipWithError("PGHOST is unset");
    return;
  }
  round_trip(state, "benchpg", &iodbc::kivodbcexec, &iodbc::kivodbcinfo);
}

void BM_PostgresLibpq(benchmark::State& state) {
  if (!setup().pg) {
    state.SkipWithError("PGHOST is unset");
    return;
  }
  // The libpq road is given the database name itself rather than an ODBC data source.
  round_trip(state, setup().pgdb, &pgsql::kivodbcexecute, &pgsql::kivodbcinfo);
}

}  // namespace

BENCHMARK(BM_SqliteOdbc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresOdbc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresLibpq)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
