#!/bin/sh
# Plays many more generated cases of the settings properties than ./test does (after ./build.sh):
# main loads of generated units, backups restored into fresh units, the loader killed in the
# middle of a main load followed by a recovery run, and units' lives (sequences of k3xx-flash runs
# struck by faults, each case 8 side by side within its run). Several runs side by side (they
# mostly wait on the units), each on seeds of its own. Prints the counts, the time and every seed
# that failed, and adds the same as a row of the soak table in docs/reliability.md.
# usage: bench/settings-soak.sh [MAIN_LOAD_CASES [BACKUP_CASES [CRASH_CASES [JOBS [LIFE_CASES]]]]]
#   defaults: 1000 1000 50 4 5000
set -u
cd "$(dirname "$0")/.."
ROOT=$(pwd)
B="$ROOT/${K3XX_BUILD_DIR:-build}"
MAIN_CASES=${1:-1000}
BACKUP_CASES=${2:-1000}
CRASH_CASES=${3:-50}
JOBS=${4:-4}
LIFE_CASES=${5:-5000}
# Seeds far from those ./test plays, a new range each run.
BASE=${K3XX_SOAK_SEED:-$(date +%s)000}
W=$(mktemp -d /tmp/k3xx-soak-XXXXXX)

# run NAME PROGRAM FILTER CASES FIRST_SEED: one chunk, its output in $W/NAME.out
run() {
  K3XX_PROPERTY_CASES=$4 K3XX_PROPERTY_SEED=$5 "$2" --gtest_filter="$3" >"$W/$1.out" 2>&1
  echo $? >"$W/$1.status"
}

# chunks KIND PROGRAM FILTER CASES SEED_OFFSET: CASES split over JOBS runs side by side
chunks() {
  per=$(( ($4 + JOBS - 1) / JOBS ))
  left=$4
  j=0
  while [ "$left" -gt 0 ]; do
    n=$per; [ "$n" -gt "$left" ] && n=$left
    run "$1-$j" "$2" "$3" "$n" $((BASE + $5 + j * per)) &
    left=$((left - n)); j=$((j + 1))
  done
  wait
}

start=$(date +%s)
chunks main "$B/tests/k3xx_e2e_tests" 'SettingsProperty.AfterAMainLoad*' "$MAIN_CASES" 0
t_main=$(date +%s)
chunks backup "$B/tests/k3xx_e2e_tests" 'SettingsProperty.ABackupRestored*' "$BACKUP_CASES" 1000000
t_backup=$(date +%s)
chunks crash "$B/tests/k3xx_flash_tests" 'CrashProperty.*' "$CRASH_CASES" 2000000
t_crash=$(date +%s)
# A broken life keeps its folders (state, transcripts, logs, the user's folder) under $W/kept.
K3XX_PROPERTY_KEEP="$W/kept" chunks life "$B/tests/k3xx_flash_tests" 'UnitLifeProperty.*' "$LIFE_CASES" 3000000
end=$(date +%s)

# The seeds of failed cases, as the tests name them in their traces.
failed=$(cat "$W"/*.out | sed -n 's/.*seed \([0-9]*\) (K3XX_PROPERTY_SEED.*/\1/p' | sort -u | tr '\n' ' ')
bad_runs=$(for f in "$W"/*.status; do [ "$(cat "$f")" = 0 ] || basename "$f" .status; done | tr '\n' ' ')
# Cases played, as each run counts them (a run that stopped early counts none and is named below).
played() { cat "$W"/$1-*.out | sed -n "s/^\([0-9]*\) $2.*/\1/p" | awk '{ s += $1 } END { print s + 0 }'; }
main_played=$(played main "cases, ")
backup_played=$(played backup "backup cases")
crash_played=$(played crash "crash cases")
life_played=$(played life "unit-life sequences")
life_runs=$(cat "$W"/life-*.out | sed -n 's/^[0-9]* unit-life sequences, \([0-9]*\) runs.*/\1/p' | awk '{ s += $1 } END { print s + 0 }')
all_back=$(cat "$W"/main-*.out | sed -n 's/^\([0-9]*\) cases, \([0-9]*\) with every setting back.*/\2/p' | awk '{ s += $1 } END { print s + 0 }')
recovered=$(cat "$W"/crash-*.out | sed -n 's/^[0-9]* crash cases, \([0-9]*\) of them recovered.*/\1/p' | awk '{ s += $1 } END { print s + 0 }')

echo "main loads:        $main_played of $MAIN_CASES cases in $((t_main - start)) s ($all_back with every setting back)"
echo "backup + restore:  $backup_played of $BACKUP_CASES cases in $((t_backup - t_main)) s"
echo "crash and recover: $crash_played of $CRASH_CASES cases in $((t_crash - t_backup)) s ($recovered through the boot ROM)"
echo "unit lives:        $life_played of $LIFE_CASES sequences, $life_runs runs, in $((end - t_crash)) s"
echo "failed seeds:      ${failed:-none}"
[ -z "$bad_runs" ] || echo "failed runs (outputs in $W): $bad_runs"

row="| $(date -u +%Y-%m-%d) | $BASE | $main_played ($all_back all back) | $backup_played | $crash_played ($recovered via boot ROM) | $life_played ($life_runs runs) | $((end - start)) s, $JOBS side by side | ${failed:-none} |"
# The newest row first, under the table's header, which follows the marker line.
awk -v row="$row" '{ print } n > 0 && --n == 0 { print row } /^<!-- soak runs -->$/ { n = 2 }' docs/reliability.md >"$W/reliability.md" &&
  cp "$W/reliability.md" docs/reliability.md
[ -z "$bad_runs" ] && rm -rf "$W"
[ -z "$bad_runs" ]
