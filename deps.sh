#!/bin/sh
# The one list of Debian packages this project needs; installs whatever is missing.
set -e
PACKAGES="
  build-essential cmake pkg-config
  libwxgtk3.2-dev wx3.2-i18n zlib1g-dev gettext
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool time
  at-spi2-core python3-pyatspi dbus-daemon
  srecord binutils socat umockdev libumockdev-dev
  clang
  libcli11-dev nlohmann-json3-dev
  debhelper lintian desktop-file-utils appstream
"
# The virtual machine of tests/vm (the loaders through real kernel serial drivers): the emulator,
# a kernel whose modules the guest loads, busybox for the guest's initramfs, xz to unpack the kernel.
VM_PACKAGES="qemu-system-x86 linux-image-amd64 busybox-static xz-utils"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
vm_missing=""
for p in $VM_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || vm_missing="$vm_missing $p"
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ -n "$missing$vm_missing" ]; then
  $SUDO apt-get update -qq
fi
if [ -n "$missing" ]; then
  echo "installing:$missing"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
if [ -n "$vm_missing" ]; then
  echo "installing:$vm_missing"
  # The guest boots the kernel with an initramfs of its own, so the kernel package's initramfs is
  # not built (INITRD=No, which its initramfs-tools hook honours): that takes a minute for nothing.
  # No recommends: the emulator's and the kernel's pull in graphics and firmware the guest lacks.
  $SUDO env DEBIAN_FRONTEND=noninteractive INITRD=No apt-get install -y -qq --no-install-recommends $vm_missing
fi
