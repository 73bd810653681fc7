#!/bin/sh
# The guest's first process. It loads the drivers, mounts the host's root read-only and the run's
# folders writable over 9p, runs the host's command in the host's root and powers the machine off.
# The host reads the command's exit status from the control folder.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

say() { echo "k3xx-vm: $*" >/dev/console; }
die() { say "$*"; poweroff -f; sleep 10; }

stty -onlcr -F /dev/console 2>/dev/null   # the host reads the console as a plain stream of lines
for module in $(cat /modules/order); do
  insmod "/modules/$module" || say "cannot load $module"
done

mkdir -p /ctl /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 ctl /ctl || die "cannot mount the control folder"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro hostroot /host || die "cannot mount the host's root"
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs tmpfs /host/dev/shm
# The host's /tmp stays as the host has it (read-only): a build folder under it holds the programs
# the command runs. The guest's own temporary files go to a writable folder of its own (TMPDIR).
mount -t tmpfs tmpfs /host/run
mkdir -p /host/run/tmp
mount -t tmpfs tmpfs /host/var/tmp 2>/dev/null
# The run's folders appear in the guest at their host paths, over the read-only view of them.
ctl_path=$(cat /ctl/ctl-path)
mkdir -p "/host$ctl_path" && mount -o bind /ctl "/host$ctl_path" || die "cannot place the control folder"
results_path=$(cat /ctl/results-path)
if [ -n "$results_path" ]; then
  mkdir -p "/host$results_path"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results "/host$results_path" \
    || die "cannot mount the results folder"
fi

# The USB serial adapter takes a moment to enumerate after its driver loads.
if grep -q usb-serial /ctl/devices 2>/dev/null; then
  for _ in $(seq 1 100); do
    [ -e /dev/ttyUSB0 ] && break
    sleep 0.05
  done
  [ -e /dev/ttyUSB0 ] || say "no /dev/ttyUSB0 after 5 s"
fi

TMPDIR=/run/tmp chroot /host /bin/sh "$ctl_path/command" </dev/null >/dev/console 2>&1
echo $? >/ctl/status
sync
echo 0 >/proc/sys/kernel/printk   # not even "reboot: Power down" after the command's output
poweroff -f
sleep 10
