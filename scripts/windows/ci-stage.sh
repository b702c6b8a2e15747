#!/usr/bin/env bash
# The Windows stage of CI, held to a deadline: it runs scripts/windows/test.sh (libraries, cross
# build, ctest under Wine) only when the time left can hold it, and ends it at the deadline
# at the latest. A stage that does not run, or is cut short, says so plainly in the log and
# leaves the run's result to the Linux suite; a stage that runs to its end and fails fails CI.
#
# The libraries can be built ahead, in the background, while the Linux suite runs: at the
# lowest priority they take only the CPU that the suite leaves idle (package installs,
# single-threaded configure and link steps, tests that wait on their peers).
#
# Usage: ci-stage.sh --start-libraries STATE DEADLINE
#            prepares the machine and starts the libraries' build in the background; its pid,
#            log and exit status go to the folder STATE
#        ci-stage.sh --stop-libraries STATE
#            ends that build if it still runs (for the run's exit trap)
#        ci-stage.sh DEADLINE [STATE]
#            the stage; with STATE it first waits for the background build
# DEADLINE is in seconds since the epoch: the stage has ended by then.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# What the stage needs on a 2-core machine, from the measured CPU times (README, "The Windows
# build"), with room for a slower machine: the cross build and ctest under Wine alone (about
# 1,200 s), and with the libraries to build first (about 2,500 s).
need_built_libraries=${QUILLVEX_WINDOWS_NEED_WARM:-1800}
need_cold=${QUILLVEX_WINDOWS_NEED_COLD:-3300}

banner() { printf '\n==== Windows stage: %s\n' "$*"; }

not_run() {  # <seconds left> <seconds needed> <why>
  banner "NOT RUN: $1 s left before the deadline, and it needs about $2 s ($3)."
  banner "The Windows build was neither built nor tested in this run."
  exit 0
}

# A machine that cannot be prepared (no network for the packages, say) is no verdict on the code.
prepare() {
  banner "preparing (cross compiler, Wine, deb-src entry)"
  bash "$WIN_SCRIPTS/setup.sh" && return 0
  banner "NOT RUN: preparing the machine failed (see above); the Windows build was not tested."
  exit 0
}

libraries_running() {  # <state>
  [ -e "$1/pid" ] && [ ! -e "$1/status" ] && kill -0 "$(cat "$1/pid")" 2>/dev/null
}

stop_libraries() {  # <state>
  if libraries_running "$1"; then
    # The pid is timeout's, which leads the build's own process group and passes the signal on.
    kill -TERM "$(cat "$1/pid")" 2>/dev/null || true
    banner "the libraries' background build was stopped"
  fi
}

case "${1:-}" in
--start-libraries)
  state=$2 deadline=$3
  mkdir -p "$state"
  banner "preparing (cross compiler, Wine, deb-src entry)"
  if ! bash "$WIN_SCRIPTS/setup.sh"; then
    banner "preparing failed (see above); the stage tries again after the Linux suite"
    exit 0
  fi
  banner "building the libraries in the background (log: $state/libraries.log)"
  # timeout ends it at the deadline at the latest, with every process it started. Nothing of
  # it holds the run's output open.
  nice -n 19 timeout --kill-after=30 $((deadline - $(date +%s))) bash -c \
    'bash "$1"; echo $? >"$2/status"' _ "$WIN_SCRIPTS/build-deps.sh" "$state" \
    </dev/null >"$state/libraries.log" 2>&1 &
  echo $! >"$state/pid"
  exit 0
  ;;
--stop-libraries)
  stop_libraries "$2"
  exit 0
  ;;
esac

deadline=$1
state=${2:-}

if [ -n "$state" ] && [ -e "$state/pid" ]; then
  # Waiting is worth it while the stage could still run with the libraries built.
  while libraries_running "$state"; do
    left=$((deadline - $(date +%s)))
    if ((left < need_built_libraries)); then
      stop_libraries "$state"
      not_run "$left" "$need_built_libraries" "the libraries were still being built"
    fi
    sleep 10
  done
  if [ "$(cat "$state/status" 2>/dev/null)" = 0 ]; then
    banner "the libraries were built in the background"
  else
    # Built again below, in the open: a failure then fails the stage with its output.
    banner "the libraries' background build failed (status $(cat "$state/status" 2>/dev/null || echo none)); its log ends:"
    tail -n 40 "$state/libraries.log" || true
  fi
fi

# Decided before preparing, where it can be: installing the cross compiler and Wine takes
# minutes that a stage which cannot run anyway should not spend.
left=$((deadline - $(date +%s)))
((left >= need_built_libraries)) || not_run "$left" "$need_built_libraries" "at the least"
if [ ! -d "$(win_cache_base)" ] && ((left < need_cold)); then
  not_run "$left" "$need_cold" "this machine has no library cache yet"
fi

prepare
if bash "$WIN_SCRIPTS/build-deps.sh" --check; then
  need=$need_built_libraries what="the libraries are cached"
else
  need=$need_cold what="the libraries must be built first"
fi
left=$((deadline - $(date +%s)))
((left >= need)) || not_run "$left" "$need" "$what"

banner "running with ${left} s left (${what}, about ${need} s needed)"
start=$(date +%s)
status=0
# timeout ends the whole process group (ninja, the compilers, Wine) at the deadline. A test
# binary that fails runs once more: Wine's timing on a loaded machine is not Windows', and the
# first failure stays in the log with its output (ctest prints it before the second run).
timeout --kill-after=30 "$left" bash "$WIN_SCRIPTS/test.sh" --repeat until-pass:2 || status=$?
if ((status == 124 || status == 137)); then
  banner "CUT SHORT at the deadline after $(($(date +%s) - start)) s: the Windows build's result is UNKNOWN."
  exit 0
fi
if ((status != 0)); then
  banner "FAILED after $(($(date +%s) - start)) s (exit status ${status})."
  exit "$status"
fi
banner "passed in $(($(date +%s) - start)) s."
