#!/bin/sh
# Unpacks the ELF kernel from a compressed x86 kernel image (bzImage), as the kernel's own
# scripts/extract-vmlinux does: it tries each packer's magic in turn and keeps the first ELF.
# usage: tests/vm/unpack-kernel.sh VMLINUZ OUTPUT
set -u
image=$1
output=$2
try() { # MAGIC-IN-PRINTF-FORMAT COMMAND...
  magic=$1; shift
  for offset in $(LC_ALL=C grep -abo "$(printf "$magic")" "$image" 2>/dev/null | cut -d: -f1); do
    tail -c +$((offset + 1)) "$image" | "$@" >"$output.tmp.$$" 2>/dev/null
    if [ "$(head -c 4 "$output.tmp.$$" | od -An -c | tr -d ' ')" = "177ELF" ]; then
      mv "$output.tmp.$$" "$output"
      exit 0
    fi
  done
  rm -f "$output.tmp.$$"
}
try '\3757zXZ\000' xz -dcq
try '\050\265\057\375' zstd -dcq
try '\037\213\010' gzip -dcq
exit 1
