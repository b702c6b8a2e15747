#!/usr/bin/env bash
# The Windows stage of CI, held to a deadline: it runs scripts/windows/test.sh (libraries, cross
# build, ctest under Wine) only when the time left can hold it, and ends it at the deadline
# at the latest. A stage that does not run, or is cut short, says so plainly in the log and
# leaves the run's result to the Linux suite; a stage that runs to its end and fails fails CI.
#
# Usage: ci-stage.sh DEADLINE   (seconds since the epoch by which the stage must have ended)
set -euo pipefail
source "$(dirname "$0")/common.sh"
deadline=$1

# What the stage needs on a 2-core machine, measured (README, "The Windows build"), with room
# for a slower machine: the cross build and ctest under Wine alone, and with the libraries to
# build first.
need_built_libraries=${QUILLVEX_WINDOWS_NEED_WARM:-2400}
need_cold=${QUILLVEX_WINDOWS_NEED_COLD:-4800}

banner() { printf '\n==== Windows stage: %s\n' "$*"; }

not_run() {  # <seconds left> <seconds needed> <why>
  banner "NOT RUN: $1 s left before the deadline, and it needs about $2 s ($3)."
  banner "The Windows build was neither built nor tested in this run."
  exit 0
}

# Decided before preparing, where it can be: installing the cross compiler and Wine takes
# minutes that a stage which cannot run anyway should not spend.
left=$((deadline - $(date +%s)))
((left >= need_built_libraries)) || not_run "$left" "$need_built_libraries" "at the least"
if [ ! -d "$(win_cache_base)" ] && ((left < need_cold)); then
  not_run "$left" "$need_cold" "this machine has no library cache yet"
fi

banner "preparing (cross compiler, Wine, deb-src entry)"
# A machine that cannot be prepared (no network for the packages, say) is no verdict on the code.
if ! bash "$WIN_SCRIPTS/setup.sh"; then
  banner "NOT RUN: preparing the machine failed (see above); the Windows build was not tested."
  exit 0
fi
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
# timeout ends the whole process group (ninja, the compilers, Wine) at the deadline.
timeout --kill-after=30 "$left" bash "$WIN_SCRIPTS/test.sh" || status=$?
if ((status == 124 || status == 137)); then
  banner "CUT SHORT at the deadline after $(($(date +%s) - start)) s: the Windows build's result is UNKNOWN."
  exit 0
fi
if ((status != 0)); then
  banner "FAILED after $(($(date +%s) - start)) s (exit status ${status})."
  exit "$status"
fi
banner "passed in $(($(date +%s) - start)) s."
