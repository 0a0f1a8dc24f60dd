#!/bin/sh
# Boots the guest that build-guest.sh made and prints its serial console. Software emulation
# (tcg): hardware acceleration is not there in CI containers, and hung where it was tried.
# Usage: run.sh WORKDIR [KERNEL_ARGUMENTS]: the arguments reach init through /proc/cmdline.
W=$1
exec qemu-system-x86_64 -machine pc -accel tcg -m 512 -smp 1 -nographic -no-reboot \
    -kernel "$W/vmlinuz" -initrd "$W/initrd.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init${2:+ $2}" -nic none
