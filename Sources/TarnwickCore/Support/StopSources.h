// StopSources: a new stop source, made out of line.
//
// GCC 12 takes a `std::stop_source` defined in a function that also
// registers callbacks stopping it for possibly unset (-Wmaybe-uninitialized,
// at -Og): the library's constructor hands the object under construction to
// its state as a tag, and the compiler reads that as a use. The compiler is
// wrong; a source made in this file of its own is not inlined into such a
// function, so the false warning never comes up, without silencing it.
#pragma once

#include <stop_token>

namespace tarnwick {

// A stop source with a state of its own, as `std::stop_source()`.
std::stop_source newStopSource();

}  // namespace tarnwick
