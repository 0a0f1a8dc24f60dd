#!/bin/sh
# Builds a throwaway qemu guest: a Debian kernel, busybox, the HID modules, the test program (or
# the benchmark, vm_hidraw_bench) and the uhid pedometer with the shared libraries they load
# (librmdll.so among them). The program keeps its name in the guest: init runs it by that name.
# With NOTICES_PROGRAM the guest also gets udevd and that program, which init runs against it.
# Usage: build-guest.sh WORKDIR TEST_PROGRAM PODSIM [NOTICES_PROGRAM]
# The kernel comes from fetch-kernel.sh and udev from fetch-udev.sh (scripts/setup runs both
# once; their caches are shared).
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 3 ] || [ $# -eq 4 ] ||
    { echo "usage: build-guest.sh WORKDIR TEST_PROGRAM PODSIM [NOTICES_PROGRAM]" >&2; exit 2; }
W=$1
TEST=$(realpath "$2")
PEDOMETER=$(realpath "$3")
NOTICES=${4:+$(realpath "$4")}
mkdir -p "$W"
W=$(realpath "$W")

KERNEL=$("$HERE/fetch-kernel.sh")
KVER=$(cat "$KERNEL/kver")
K=$KERNEL/root/lib/modules/$KVER/kernel

IR=$W/ir
rm -rf "$IR" && mkdir -p "$IR/bin" "$IR/dev" "$IR/proc" "$IR/sys" "$IR/mod" "$IR/tmp"
cp "$(command -v busybox)" "$IR/bin/busybox"
# hid-generic binds the uhid devices, so that hidraw nodes appear for them.
for m in drivers/hid/hid drivers/hid/hid-generic drivers/hid/uhid; do
    cp "$K/$m.ko" "$IR/mod/"
done
cp "$TEST" "$IR/bin/$(basename "$TEST")"
cp "$PEDOMETER" "$IR/bin/podsim"
BINARIES="$TEST $PEDOMETER"
if [ -n "$NOTICES" ]; then
    UDEV=$("$HERE/fetch-udev.sh")
    cp "$NOTICES" "$IR/bin/$(basename "$NOTICES")"
    # One program, which does udevd's work when called by that name. No rules: the monitor's
    # notices need none, only udevd having handled the event.
    mkdir -p "$IR/lib/systemd" "$IR/run" "$IR/etc/udev/rules.d"
    cp "$UDEV/root/bin/udevadm" "$IR/bin/udevadm"
    cp "$UDEV/root/bin/udevadm" "$IR/lib/systemd/systemd-udevd"
    BINARIES="$BINARIES $NOTICES $UDEV/root/bin/udevadm"
fi
# Each library at the path the dynamic linker resolved on the host, so RUNPATHs keep working.
for b in $BINARIES; do
    for l in $(ldd "$b" | grep -o '/[^ ]*'); do
        mkdir -p "$IR$(dirname "$l")"
        cp -L "$l" "$IR$l"
    done
done
cp "$HERE/init" "$IR/init"
chmod +x "$IR/init"
(cd "$IR" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 > "$W/initrd.gz")
cp "$KERNEL/root/boot/vmlinuz-$KVER" "$W/vmlinuz"
