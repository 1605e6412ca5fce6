// The one engine clock of the process.
#include "engine/upclock.h"

#include "platform/state.h"

namespace kiv {

// One clock per process, created on first call; reset_engineclock puts it back to its defaults.
EngineClock& engineclock() {
  static EngineClock clock;
  KIV_REGISTER_RESET(&reset_engineclock);
  return clock;
}

void reset_engineclock() { engineclock() = EngineClock{}; }

std::time_t engine_now() {
  const EngineClock& c = engineclock();
  // A fixed moment, once set, wins over the system clock until the clock is reset.
  return c.now ? *c.now : std::time(nullptr);
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

long utc_offset(std::time_t t) {
  std::tm tm{};
  // A moment localtime_r cannot convert yields offset 0.
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

}  // namespace kiv
