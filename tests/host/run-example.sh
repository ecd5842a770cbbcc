#!/usr/bin/env bash
# Runs the example host, built against the install prefix, against a simulated cutter on a
# free port, from a scratch folder under an English locale, and checks that it cut every copy
# and showed English labels.
#   run-example.sh ZEL_SIM ZELHOST JOB.plt
set -euo pipefail
sim=$1 host=$2 job=$3
copies=2

work=$(mktemp -d)
exec 3< <(exec "$sim" --port 0 --job-step 20)
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

port=
while IFS= read -r -t 20 -u 3 line; do
    if [[ $line =~ "tcp listening on 127.0.0.1:"([0-9]+) ]]; then
        port=${BASH_REMATCH[1]}
        break
    fi
done
[ -n "$port" ] || { echo "zel-sim did not start listening" >&2; exit 1; }
cat <&3 >/dev/null & # keep draining the simulator's event lines

cd "$work"
status=0
output=$(LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$host" 127.0.0.1 "$port" "$job" "$copies") || status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || { echo "zelhost exited with $status" >&2; exit 1; }
grep -q "^connected to KT9000-0001$" <<<"$output" || { echo "no identity read" >&2; exit 1; }
grep -q "100 %  copies $copies/$copies$" <<<"$output" || { echo "the job did not finish" >&2; exit 1; }
# Run from outside the build's bin, the plugin finds the SDK's installed translations.
grep -q "^Pen-up speed = 300$" <<<"$output" || { echo "the label is not English" >&2; exit 1; }
