# Sourced by the bench scripts that can run "beside a build": a -j3 Release
# build of the project, without the compiler cache, in a process group of its
# own so that the whole build can be stopped. A build that ends is cleaned and
# started again, so that it lasts as long as the runs beside it.
#   start_beside_build SOURCE_DIR BUILD_DIR   starts it and lets it reach its compilers
#   beside_build_running                      whether it is still going
#   stop_beside_build                         stops it (safe to call when none runs)
beside_build_pid=

start_beside_build() {
  rm -rf "$2"
  CCACHE_DISABLE=1 setsid bash -c 'cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null 2>&1 &&
      while cmake --build "$2" -j 3 >/dev/null 2>&1; do cmake --build "$2" --target clean >/dev/null 2>&1; done' \
      _ "$1" "$2" &
  beside_build_pid=$!
  sleep 20  # let the build reach its compilers
}

beside_build_running() {
  [ -n "$beside_build_pid" ] && kill -0 "$beside_build_pid" 2>/dev/null
}

stop_beside_build() {
  if [ -n "$beside_build_pid" ]; then
    kill -- "-$beside_build_pid" 2>/dev/null || true
    wait "$beside_build_pid" 2>/dev/null || true
    beside_build_pid=
  fi
}
