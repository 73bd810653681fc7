#!/bin/sh
# Times one k3xx-flash load of UNITS simulated units side by side (after ./build.sh).
# usage: bench/flash-units.sh UNITS ["SIMULATOR OPTIONS"] ["LOAD OPTIONS"]
#   bench/flash-units.sh 3 "--line-rate" "--main --dsp"
set -u
cd "$(dirname "$0")/.."
B="$(pwd)/${K3XX_BUILD_DIR:-build}"
N=$1; SIMOPTS=${2:-}; LOADOPTS=${3:---main --dsp --video}
W=$(mktemp -d /tmp/k3xx-flash-units-XXXXXX)
PORTS=""
PIDS=""
for i in $(seq 1 $N); do
  "$B/k3xx-sim" --firmware "$B/firmware" --serial K3X00000$i --link "$W/tty$i" $SIMOPTS >"$W/sim$i.out" 2>"$W/sim$i.err" &
  PIDS="$PIDS $!"
  PORTS="$PORTS --port $W/tty$i"
done
for i in $(seq 1 $N); do until grep -q '^PORT ' "$W/sim$i.out" 2>/dev/null; do sleep 0.1; done; done
cd "$W"
export XDG_DATA_HOME="$W/user-data" # the snapshots of simulated units stay out of the user's own folder
start=$(date +%s.%N)
"$B/k3xx-flash" load $PORTS $LOADOPTS 2>"$W/err.txt"; status=$?
end=$(date +%s.%N)
echo "units=$N status=$status seconds=$(awk "BEGIN { print $end - $start }")"
grep -E "summary|  /" "$W/err.txt" | tail -n $((N+1))
kill $PIDS; wait
rm -rf "$W"
