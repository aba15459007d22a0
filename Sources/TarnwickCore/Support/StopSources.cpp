/*
 * Creates each stop source fresh, sharing state with no earlier one.
 */
#include "TarnwickCore/Support/StopSources.h"

namespace tarnwick {

std::stop_source newStopSource() { return std::stop_source(); }

}  // namespace tarnwick
