#!/bin/bash
# The questions a unit in trouble asks, answered by keys alone against the unit simulator.
# A load the unit refuses once: the video board's load gets an NG, the retry question comes up and
# Return (its default answer, Yes) loads again; the unit then holds the H450 image byte for byte.
# A main load the unit refuses: the unit then answers nothing, the wizard asks to switch it off and
# on and press OK; the unit is power-cycled, Return (OK, the default) loads the main firmware
# through the boot ROM, and the unit then holds the carried image byte for byte and its own settings.
# A unit found in recovery mode, with the snapshot of its settings a broken load left: the main
# firmware goes back in and Return on the restore question writes the settings back.
# Usage: keyboard-questions.sh LOADER SIM FIRMWARE
LOADER="$1"
SIM="$2"
FIRMWARE="$3"
. "$(dirname "$0")/../smoke/harness.sh"

WIZARD="K3XX Firmware Loader"

# unit_at PORT SIM-OPTIONS...: the simulator on a pseudo-terminal at PORT, with its state in
# unit.state.
unit_at() {
  start_unit --link "$1" --work-scale 0 --state unit.state "${@:2}"
}

# end_on_summary: Escape on the summary ends the program with status 0; before it, while the last
# steps still work with the unit, Escape asks first and Alt+N keeps the wizard.
end_on_summary() {
  local tries=0
  while :; do
    tries=$((tries + 1))
    [ "$tries" -le 30 ] || fail "Escape never closed the summary"
    keys_to "$WIZARD" Escape
    sleep 0.5
    if wait_for_window "Confirm Exit" 5; then
      keys_to "Confirm Exit" alt+n
      sleep 1
      continue
    fi
    wait_for_exit 50 && break
  done
  [ "$STATUS" -eq 0 ] || fail "status $STATUS after a run whose loads all ended well"
}

# to_firmware_page PORT: the program on PORT, by keys through the licence, the welcome page, the
# detection, the hardware and H450 pages, up to the firmware page (the focus on its first tick).
to_firmware_page() {
  start_loader -com "$1"
  wait_for_window "License Agreement" || fail "no licence agreement was asked for"
  keys_to "License Agreement" alt+i
  wait_for_window "$WIZARD" 100 || fail "Alt+I did not agree to the licence"
  keys_to "$WIZARD" Return
  wait_for_log "video version: v1.05" 400 || fail "the unit was not detected"
  sleep 1
  keys_to "$WIZARD" Return
  wait_for_log "user selection: DSP=SB70, Video=H450, Tuner=DAB" 50 || fail "Return did not leave the hardware page"
  sleep 0.5
  keys_to "$WIZARD" Return
  wait_for_log "user selection: Video Config = H450S,H450P" 50 || fail "Return did not leave the H450 page"
  sleep 0.5
}

# --- The retry question -----------------------------------------------------------------------
unit_at "$WORK/ttyK3XX" --fault-ack-ng 3 --fault-loads 1
to_firmware_page "$WORK/ttyK3XX"
# The focus starts on the first tick: Space unticks Main, Tab and Space untick DSP.
keys_to "$WIZARD" space Tab space Return
wait_for_log "user selection: Main=no, DSP=no, Video=yes" 50 || fail "the ticks did not follow Space and Tab"
wait_for_window "Firmware Load Error - Retry[?]" 600 || fail "the refused load did not ask whether to retry"
keys_to "Firmware Load Error - Retry[?]" Return
wait_for_log "H450 upgrade completed successfully" 1200 || fail "Return on the retry question did not load again"
end_on_summary
stop_unit
/usr/bin/python3 - unit.state "$FIRMWARE/gx40b.bin" <<'PYTHON' || fail "the unit's H450 flash is not the carried image"
import sys
# The state file: a first line, then sections of "NAME SIZE\n" and SIZE bytes each.
state = open(sys.argv[1], "rb").read()
image = open(sys.argv[2], "rb").read()
sections = {}
at = state.index(b"\n") + 1
while at < len(state):
    end = state.index(b"\n", at)
    name, size = state[at:end].split(b" ")
    sections[name.decode()] = state[end + 1:end + 1 + int(size)]
    at = end + 1 + int(size)
flash = sections.get("gx40b", b"")
if len(flash) < len(image):
    sys.exit("the unit's H450 flash holds %d bytes, the image %d" % (len(flash), len(image)))
if flash[:len(image)] != image:
    first = next(i for i in range(len(image)) if flash[i] != image[i])
    sys.exit("the H450 flash differs from the image first at offset 0x%X" % first)
PYTHON
echo "retry question: Return loaded the H450 again; its flash is byte-exact"

# --- The power-cycle question -----------------------------------------------------------------
# The unit answers a block of the main image "NG" and its loader stops: with its flash erased it
# answers nothing until it is switched off and on. Two settings of its own show whether the
# settings saved before the load are written back after the recovery.
rm -f unit.state log.txt
unit_at "$WORK/ttyK3XX3" --fault-ack-ng 3 --fault-loads 1 --setting Main.Volume=-37 --setting Source2.Name=Studio
to_firmware_page "$WORK/ttyK3XX3"
# Main stays ticked; Tab and Space untick DSP, again for the video board.
keys_to "$WIZARD" Tab space Tab space Return
wait_for_log "user selection: Main=yes, DSP=no, Video=no" 50 || fail "the ticks did not follow Space and Tab"
wait_for_window "Firmware Load Error - Retry[?]" 1200 || fail "the refused main load did not ask for a power cycle"
grep -q "retry selected" log.txt && fail "the load was retried before the question was answered"
# Switched off and on while the question waits; its main flash incomplete, the unit starts in its
# boot ROM.
kill -USR2 "$SIM_PID"
sleep 1
keys_to "Firmware Load Error - Retry[?]" Return
wait_for_log "retry selected" 50 || fail "Return on the power-cycle question did not answer OK"
wait_for_log "user settings: Restored (615 of 615 read, 615 of 615 echoed)" 1200 || fail "the settings did not all come back after the recovery"
end_on_summary
stop_unit
main_flash_is unit.state "$FIRMWARE/mcu_K330_GX40B_DAB.bin" || fail "the unit's main flash is not the carried image"
for setting in Main.Volume=-37 Source2.Name=Studio; do
  grep -qaF -- "$setting" unit.state || fail "$setting is not among the unit's settings"
done
echo "power-cycle question: Return after the power cycle loaded the main firmware through the boot ROM; flash byte-exact, settings back"

# --- The restore question ---------------------------------------------------------------------
# A unit left in its boot ROM by a load that died, and the snapshot of its settings that load left
# in the user's own folder.
rm -f unit.state log.txt
# The snapshots the power-cycle run left (beside log.txt and in the user's folder) are newer and
# would win: this one alone.
STORE="$XDG_DATA_HOME/k3xx-loader/settings"
rm -rf "$STORE" settings-*.txt
mkdir -p "$STORE"
printf 'Main.Volume=-41\nSource2.Name=Kino\nZone3.Mode=Zone\n' >"$STORE/settings-K3X0012345-20261214-203512.txt"
unit_at "$WORK/ttyK3XX2" --start-recovery
start_loader -com "$WORK/ttyK3XX2"
wait_for_window "License Agreement" || fail "no licence agreement was asked for"
keys_to "License Agreement" alt+i
wait_for_window "$WIZARD" 100 || fail "Alt+I did not agree to the licence"
keys_to "$WIZARD" Return
wait_for_log "found unit in recovery mode on $WORK/ttyK3XX2" 400 || fail "the unit in recovery mode was not found"
sleep 3 # the boot ROM settles before the hardware page takes the keys
keys_to "$WIZARD" Return
wait_for_window "Restore User Settings" 1200 || fail "no question about the snapshot after the main load"
keys_to "Restore User Settings" Return
i=0
until grep -q ": user settings: Restored from" log.txt 2>/dev/null; do
  i=$((i + 1))
  [ $i -lt 600 ] || fail "Return on the restore question did not write the snapshot back"
  sleep 0.1
done
end_on_summary
stop_unit
/usr/bin/python3 - unit.state <<'PYTHON' || fail "the unit does not hold the snapshot's settings"
import sys
state = open(sys.argv[1], "rb").read()
for setting in (b"Main.Volume=-41", b"Source2.Name=Kino", b"Zone3.Mode=Zone"):
    if setting not in state:
        sys.exit("%s is not among the unit's settings" % setting.decode())
PYTHON
echo "restore question: Return wrote the snapshot's settings back to a unit recovered from its boot ROM"
