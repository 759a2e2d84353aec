#!/usr/bin/env bash
# Checks that the end-to-end table, run with the arguments given (the Node
# runner under --wasi), still tries the runner on what it hands the module
# itself: pipes, terminals and devices as the file or the output, read
# errors, a size limit on the output. A case marked as needing what the
# platform lacks, or renamed, is left out of a run without a failure; here
# each named case must have run and passed.
# usage: ports/wasi/e2e-cases.sh KALVEX_E2E ARGUMENTS...
#   KALVEX_E2E  the end-to-end driver
#   ARGUMENTS   its arguments for the run: --runner NODE --wasi RUNNER.mjs
set -euo pipefail
e2e=$1
shift
cases=(
  pipe_single_year pipe_run_quiet pipe_single_year_leaves_the_rest
  terminal_ends_at_first_end_of_file hung_up_terminal_output
  character_device lost_output_quiet lost_output lost_output_keeps_status_1 lost_output_keeps_status_2
  read_error read_error_quiet
  output_past_its_size_limit_quiet output_past_its_size_limit_keeps_status_2
  full_non_blocking_pipe_output full_non_blocking_pipe_output_keeps_status_2
  broken_pipe_quiet broken_pipe_run broken_pipe_keeps_status_1 broken_pipe_keeps_status_2
)
suite=table/command.printsexactlyandexits
filter=$(printf "$suite/%s:" "${cases[@]}")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The driver bounds each case; this bounds the run.
status=0
timeout 300 "$e2e" --gtest_filter="${filter%:}" "$@" >"$log" 2>&1 || status=$?
notrun=()
for name in "${cases[@]}"; do
  grep -qE "^\[       OK \] ${suite//./\\.}/$name \([0-9]+ ms\)$" "$log" || notrun+=("$name")
done
if [ ${#notrun[@]} -gt 0 ] || [ $status != 0 ]; then
  echo "e2e-cases: $e2e $*: ended with status $status" >&2
  for name in "${notrun[@]}"; do
    echo "e2e-cases: not run and passed: $name ($(grep -E "/$name( |\$)" "$log" | tail -n 1 | grep . || echo "no such case"))" >&2
  done
  exit 1
fi
echo "e2e-cases: each ran and passed: ${cases[*]}"
