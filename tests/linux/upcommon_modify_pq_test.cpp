// Changes of one case by many processes at once (upcommon_modify_roads.h)
// on the Linux programs' road, the PostgreSQL driver on libpq.
#include "linux/pgsql.h"
#include "tests/engine/upcommon_modify_roads.h"

namespace casetest {
INSTANTIATE_TEST_SUITE_P(Roads, ConcurrentChanges,
                         ::testing::Values(kivtest::Road(kivtest::Road::libpq, &kiv::pgsql::pgsql_driver())),
                         kivtest::road_name);
}  // namespace casetest
