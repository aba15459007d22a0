// Both lock types are header-only; this file keeps the one-file-per-concern
// layout and checks that the header stands on its own.
#include "TarnwickCore/System/Locks.h"
