// Changes of one case by many processes at once (upcommon_modify_roads.h)
// on the two ODBC roads, SQLite and PostgreSQL.
#include "tests/engine/upcommon_modify_roads.h"

namespace casetest {
INSTANTIATE_TEST_SUITE_P(Roads, ConcurrentChanges,
                         ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres), kivtest::road_name);
}  // namespace casetest
