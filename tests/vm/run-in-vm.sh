#!/bin/sh
# Runs a command in a QEMU x86-64 machine booted from the installed Debian kernel, with the host's
# root mounted read-only, so the host-built programs run in the guest unchanged under the guest's
# real serial drivers:
#   /dev/ttyUSB0  an FTDI FT232 USB serial adapter on an xHCI controller (ftdi_sio), wired to --usb-pty
#   /dev/ttyS1    a 16550 UART (8250), wired to --uart-pty
# Each is wired to the slave side of a host pseudo-terminal (k3xx-sim's "PORT <path>"): the guest's
# bit-rate changes reach the host side through the pty's termios. QEMU does not pace the bytes, and
# the guest stalls when nothing drains the host side, so something must always read the master.
#
# usage: tests/vm/run-in-vm.sh [options] [--] COMMAND [ARGUMENT...]
#   --usb-pty PATH   host pty slave for the USB serial adapter (no adapter without it)
#   --uart-pty PATH  host pty slave for the 16550 at ttyS1 (ttyS1 goes nowhere without it)
#   --qmp PATH       QMP socket at PATH (the adapter is device "ftdi" on bus "xhci.0", chardev "usbline")
#   --results DIR    host folder writable in the guest at the same path
#   --timeout S      give up after S seconds (default 300): QEMU is killed, exit status 124
#   --check          only check that QEMU and a kernel are installed (exit status 0 or 77)
# The command runs as root in the host's root, in the current folder, with standard input from
# /dev/null; its output (standard output and error together) comes on standard output. The host's
# K3XX_*, XDG_*, LANG, LC_* and TZ variables go with it.
# Exit status: the command's; 124 after the timeout; 125 when the machine failed; 77 when QEMU or a
# kernel with its modules is not installed.
# Environment: K3XX_VM_KERNEL (a vmlinuz; default the newest in /boot with modules), K3XX_VM_CACHE
# (the initramfs cache; default /var/cache/k3xx-vm, or ~/.cache/k3xx-vm when that is not writable),
# K3XX_VM_ACCEL (default tcg, as on the CI machines, which have no KVM; kvm for local speed where
# it works: on the build machine /dev/kvm exists but the guest stops with an emulation failure),
# K3XX_VM_CPUS (default 1).
set -u
here=$(cd "$(dirname "$0")" && pwd)
me="run-in-vm"

usb_pty="" uart_pty="" qmp="" results="" timeout=300 check_only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --usb-pty) usb_pty=$2; shift 2 ;;
    --uart-pty) uart_pty=$2; shift 2 ;;
    --qmp) qmp=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --check) check_only=yes; shift ;;
    --) shift; break ;;
    -*) echo "$me: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || [ -n "$check_only" ] || { echo "$me: no command given (see the top of $0)" >&2; exit 2; }

qemu=$(command -v qemu-system-x86_64) || { echo "$me: qemu-system-x86_64 is not installed (./deps.sh)" >&2; exit 77; }
kernel=${K3XX_VM_KERNEL:-}
if [ -z "$kernel" ]; then
  for candidate in $(ls -v /boot/vmlinuz-* 2>/dev/null); do
    [ -f "/lib/modules/${candidate#/boot/vmlinuz-}/modules.dep" ] && kernel=$candidate
  done
fi
[ -n "$kernel" ] && [ -r "$kernel" ] || { echo "$me: no readable kernel with modules in /boot (./deps.sh installs linux-image-amd64)" >&2; exit 77; }
version=${kernel##*/vmlinuz-}
[ -f "/lib/modules/$version/modules.dep" ] || { echo "$me: no modules for $version in /lib/modules" >&2; exit 77; }
command -v busybox >/dev/null || { echo "$me: busybox is not installed (./deps.sh installs busybox-static)" >&2; exit 77; }
[ -z "$check_only" ] || exit 0
for pty in "$usb_pty" "$uart_pty"; do
  [ -z "$pty" ] || [ -c "$pty" ] || { echo "$me: $pty is not a character device" >&2; exit 2; }
done
if [ -n "$results" ]; then
  [ -d "$results" ] || { echo "$me: results folder $results does not exist" >&2; exit 2; }
  results=$(cd "$results" && pwd -P)
fi

# The initramfs is built once per kernel and per version of the scripts that make it.
cache=${K3XX_VM_CACHE:-}
if [ -z "$cache" ]; then
  cache=/var/cache/k3xx-vm
  mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || cache=${XDG_CACHE_HOME:-$HOME/.cache}/k3xx-vm
fi
mkdir -p "$cache" || { echo "$me: cannot create the cache $cache" >&2; exit 125; }
key=$(cat "$here/build-initramfs.sh" "$here/guest-init.sh" | md5sum | cut -c1-12)
initramfs="$cache/initramfs-$version-$key.cpio"
if [ ! -s "$initramfs" ]; then
  "$here/build-initramfs.sh" "$version" "$initramfs" || { echo "$me: cannot build the initramfs" >&2; exit 125; }
fi
# The kernel unpacked once: an emulated CPU takes seconds to unpack it at every boot. QEMU boots
# the uncompressed kernel through its PVH entry; a kernel that cannot be unpacked boots as it is.
vmlinux="$cache/vmlinux-$version"
if [ ! -s "$vmlinux" ]; then
  "$here/unpack-kernel.sh" "$kernel" "$vmlinux" 2>/dev/null || rm -f "$vmlinux"
fi
[ -s "$vmlinux" ] && kernel=$vmlinux

ctl=$(mktemp -d "${TMPDIR:-/tmp}/k3xx-vm-XXXXXX")
ctl=$(cd "$ctl" && pwd -P)
qemu_pid=""
cleanup() {
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null && wait "$qemu_pid" 2>/dev/null
  fi
  rm -rf "$ctl"
}
trap cleanup EXIT
trap 'echo "$me: interrupted" >&2; exit 130' INT TERM HUP

quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
{
  echo "cd $(quote "$(pwd -P)") 2>/dev/null || cd /"
  echo "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TMPDIR=/tmp"
  env | grep -E '^(K3XX_[A-Za-z0-9_]*|XDG_[A-Z_]*|LANG|LC_[A-Z]*|TZ)=' | grep -v '^K3XX_VM_' | while IFS= read -r line; do
    echo "export ${line%%=*}=$(quote "${line#*=}")"
  done
  printf 'exec'
  for argument in "$@"; do printf ' %s' "$(quote "$argument")"; done
  echo
} >"$ctl/command"
printf '%s\n' "$ctl" >"$ctl/ctl-path"
printf '%s\n' "$results" >"$ctl/results-path"

devices=""
if [ -n "$usb_pty" ]; then
  devices="-device qemu-xhci,id=xhci -chardev serial,id=usbline,path=$usb_pty -device usb-serial,id=ftdi,bus=xhci.0,chardev=usbline"
  echo usb-serial >"$ctl/devices"
fi
uart="-chardev null,id=uart"
[ -z "$uart_pty" ] || uart="-chardev serial,id=uart,path=$uart_pty"
monitor=""
[ -z "$qmp" ] || monitor="-qmp unix:$qmp,server=on,wait=off"
shares="-virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap
  -virtfs local,path=$ctl,mount_tag=ctl,security_model=none"
[ -z "$results" ] || shares="$shares -virtfs local,path=$results,mount_tag=results,security_model=none"

accel=${K3XX_VM_ACCEL:-tcg}
cpu=max
[ "$accel" = tcg ] || cpu=host
# No udev in the guest; loglevel 1 keeps the kernel's messages off the command's output.
append="console=ttyS0 loglevel=1 quiet panic=-1 8250.nr_uarts=2 mitigations=off tsc=reliable no_timer_check"
# Paths with spaces are not supported by QEMU's option syntax anyway; word splitting is wanted here.
# shellcheck disable=SC2086
"$qemu" -nodefaults -no-user-config -display none -no-reboot \
  -machine pc,accel="$accel" -cpu "$cpu" -smp "${K3XX_VM_CPUS:-1}" -m 512 \
  -kernel "$kernel" -initrd "$initramfs" -append "$append" \
  -chardev stdio,id=console,signal=off -serial chardev:console $uart -serial chardev:uart \
  $shares $devices $monitor </dev/null &
qemu_pid=$!

waited=0
while kill -0 "$qemu_pid" 2>/dev/null; do
  if [ "$waited" -ge $((timeout * 10)) ]; then
    echo "$me: the command did not finish within $timeout s; stopping the machine" >&2
    kill "$qemu_pid" 2>/dev/null
    sleep 1
    kill -9 "$qemu_pid" 2>/dev/null
    wait "$qemu_pid" 2>/dev/null
    qemu_pid=""
    exit 124
  fi
  sleep 0.1
  waited=$((waited + 1))
done
wait "$qemu_pid"
qemu_status=$?
qemu_pid=""
if [ ! -s "$ctl/status" ]; then
  echo "$me: the machine stopped (QEMU exit status $qemu_status) before the command finished" >&2
  exit 125
fi
exit "$(cat "$ctl/status")"
