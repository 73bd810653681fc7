#!/bin/sh
# Builds the guest's initramfs for KERNEL_VERSION into OUTPUT: busybox, guest-init.sh as /init and
# the driver modules the guest needs (with the modules they depend on, in load order) from the
# host's /lib/modules/KERNEL_VERSION.
# usage: tests/vm/build-initramfs.sh KERNEL_VERSION OUTPUT
set -eu
version=$1
output=$2
here=$(cd "$(dirname "$0")" && pwd)
modules_dir=/lib/modules/$version
# virtio_pci and 9p for the shared folders; xhci_pci and ftdi_sio for the USB serial adapter
# (the 16550's 8250 driver is built into the Debian kernel).
WANTED="virtio_pci 9pnet_virtio 9p xhci_pci ftdi_sio"

[ -f "$modules_dir/modules.dep" ] || { echo "build-initramfs: no $modules_dir/modules.dep" >&2; exit 1; }
busybox=$(command -v busybox) || { echo "build-initramfs: busybox is not installed" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/k3xx-initramfs-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/modules"
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"

# modules.dep lines read "kernel/a/b.ko: kernel/c.ko kernel/d.ko"; a module's dependencies load first.
path_of() {
  awk -F: -v name="$1" '{ n = $1; sub(/.*\//, "", n); sub(/\.ko(\.(xz|zst|gz))?$/, "", n); gsub(/-/, "_", n)
                          if (n == name) { print $1; exit } }' "$modules_dir/modules.dep"
}
deps_of() {
  awk -F: -v path="$1" '$1 == path { print $2; exit }' "$modules_dir/modules.dep"
}
order=""
add_module() { # PATH
  case " $order " in *" $1 "*) return ;; esac
  for dep in $(deps_of "$1"); do add_module "$dep"; done
  order="$order $1"
}
for name in $WANTED; do
  path=$(path_of "$name")
  [ -n "$path" ] || { echo "build-initramfs: module $name not in $modules_dir" >&2; exit 1; }
  add_module "$path"
done
: >"$root/modules/order"
for path in $order; do
  file=$(basename "$path")
  case "$file" in
    *.ko.xz)  xz -dc "$modules_dir/$path" >"$root/modules/${file%.xz}"; file=${file%.xz} ;;
    *.ko.zst) zstd -qdc "$modules_dir/$path" >"$root/modules/${file%.zst}"; file=${file%.zst} ;;
    *.ko.gz)  gzip -dc "$modules_dir/$path" >"$root/modules/${file%.gz}"; file=${file%.gz} ;;
    *)        cp "$modules_dir/$path" "$root/modules/$file" ;;
  esac
  echo "$file" >>"$root/modules/order"
done

# Uncompressed: the guest unpacks it without spending emulated cycles on decompression.
(cd "$root" && find . | sort | "$busybox" cpio -o -H newc -R 0:0 2>/dev/null) >"$output.tmp.$$"
mv "$output.tmp.$$" "$output"
