#!/bin/bash
# A whole run of the real program by the keyboard alone against the unit simulator: the licence
# (Alt+letter of "I Agree"), the welcome page (Return), the port page (the port typed into the
# list that has the focus, Return), detection, the hardware and H450 pages (Return), the firmware
# page (Return, with the focus on the first tick), the loads and the summary (Escape). The unit
# then holds the carried main firmware byte for byte, and the escape on a working step asks first.
# Usage: keyboard-run.sh LOADER SIM FIRMWARE
LOADER="$1"
SIM="$2"
FIRMWARE="$3"
. "$(dirname "$0")/../smoke/harness.sh"

start_unit --link "$WORK/ttyK3XX" --loader-idle-ms 300 --work-scale 0.2 --state unit.state

WIZARD="K3XX Firmware Loader"
start_loader
wait_for_window "License Agreement" || fail "no licence agreement was asked for"
keys_to "License Agreement" alt+i
wait_for_window "$WIZARD" 100 || fail "Alt+I did not agree to the licence"
keys_to "$WIZARD" Return
sleep 0.5
keys_to "$WIZARD" ctrl+a
xdotool type --delay 10 "$WORK/ttyK3XX"
xdotool key Return
wait_for_log "video version: v1.05" 400 || fail "the unit was not detected"
sleep 1
keys_to "$WIZARD" Return
wait_for_log "user selection: DSP=SB70, Video=H450, Tuner=DAB" 50 || fail "Return did not leave the hardware page"
sleep 0.5
keys_to "$WIZARD" Return
wait_for_log "user selection: Video Config = H450S,H450P" 50 || fail "Return did not leave the H450 page"
sleep 0.5
keys_to "$WIZARD" Return
wait_for_log "user selection: Main=yes, DSP=yes, Video=yes" 50 || fail "Return did not leave the firmware page with the proposed ticks"
wait_for_log "H450 upgrade completed successfully" 1200 || fail "the loads did not end"
wait_for_log "user settings: Restored (615 of 615 read, 615 of 615 echoed)" 10 || fail "the settings did not all come back"
# Escape is Exit: while a step still works with the unit it asks first, and Alt+N (No) keeps the
# wizard; on the summary it closes the program.
tries=0
while :; do
  tries=$((tries + 1))
  [ "$tries" -le 30 ] || fail "Escape never closed the summary"
  keys_to "$WIZARD" Escape
  sleep 0.5
  if wait_for_window "Confirm Exit" 5; then
    keys_to "Confirm Exit" alt+n
    sleep 1
    [ -z "$(windows_titled "Confirm Exit")" ] || fail "Alt+N did not answer the exit question"
    kill -0 "$PID" 2>/dev/null || fail "No to the exit question ended the program"
    continue
  fi
  wait_for_exit 50 && break
done
[ "$STATUS" -eq 0 ] || fail "status $STATUS after a run that loaded everything"

stop_unit
main_flash_is unit.state "$FIRMWARE/mcu_K330_GX40B_DAB.bin" || fail "the unit's main flash is not the carried image"
echo "licence, welcome, port, detection, hardware, H450 options, firmware, three loads and the summary by keys alone; main flash byte-exact"
