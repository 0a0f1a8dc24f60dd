#!/bin/sh
# ctest's hidraw_vm: builds the guest, boots it, and passes when the test programs in it and
# both virtual pedometers ended cleanly. Exit 77 (skipped) without qemu or busybox.
# Usage: run-vm-test.sh [--part 1|2] WORKDIR TEST_PROGRAM PODSIM [NOTICES_PROGRAM]
#        run-vm-test.sh --bench [--quick] WORKDIR vm_hidraw_bench PODSIM
# NOTICES_PROGRAM runs against a udevd in the guest. --part 1 runs only the checks with the two
# pedometers and the notices, --part 2 only those that plug their own, so that two guests can
# share the checks out; the guest's boot takes most of each run.
# The second form runs the benchmark in the guest (5 rounds of 200 exchanges, --quick 3 of 100)
# and prints only its "hidraw-bench: ..." line, or the whole console when it did not end cleanly.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
# What the guest's init is told through the kernel command line: the part, or the benchmark.
guest_args=""
part="" bench=0
if [ "${1:-}" = --part ]; then
    case "${2:-}" in
        1|2) part=$2 ;;
        *) echo "run-vm-test.sh: --part takes 1 or 2" >&2; exit 2 ;;
    esac
    guest_args=podpart=$part
    shift 2
elif [ "${1:-}" = --bench ]; then
    bench=1 guest_args=podbench=5,200
    shift
    if [ "${1:-}" = --quick ]; then
        guest_args=podbench=3,100
        shift
    fi
fi
[ $# -eq 3 ] || { [ $# -eq 4 ] && [ "$bench" -eq 0 ]; } || {
    echo "usage: run-vm-test.sh [--part 1|2 | --bench [--quick]] WORKDIR PROGRAM PODSIM" \
        "[NOTICES_PROGRAM]" >&2
    exit 2
}
for tool in qemu-system-x86_64 busybox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "hidraw_vm skipped: $tool is missing (scripts/setup installs qemu-system-x86 and" \
             "busybox-static)"
        exit 77
    fi
done
# The guest has no C library of its own for busybox to load.
if ldd "$(command -v busybox)" >/dev/null 2>&1; then
    echo "hidraw_vm skipped: busybox is dynamically linked (install busybox-static)"
    exit 77
fi
W=$1
"$HERE/build-guest.sh" "$@" || { echo "hidraw_vm: building the guest failed"; exit 1; }
LOG=$W/console.log
# The guest powers itself off; the timeout only catches a hung boot.
timeout 240 "$HERE/run.sh" "$W" "$guest_args" </dev/null >"$LOG" 2>&1
rc=$?
if [ "$bench" -eq 1 ]; then
    # The console's escape sequences may stand before it on its line.
    line=$(tr -d '\r' <"$LOG" | grep -ao 'hidraw-bench: library_us=.*' | tail -1)
    if [ $rc -ne 0 ] || [ -z "$line" ] || ! grep -q '^vm_hidraw_bench rc=0' "$LOG" ||
        ! grep -q '^podsim uhid rm270 rc=0' "$LOG"; then
        cat "$LOG"
        echo "hidraw_vm: the benchmark did not end cleanly (qemu ended with $rc)"
        exit 1
    fi
    echo "$line"
    exit 0
fi
cat "$LOG"
[ $rc -eq 0 ] || { echo "hidraw_vm: qemu ended with $rc"; exit 1; }
unclean() { echo "hidraw_vm: the guest did not report a clean pass"; exit 1; }
# Each test program run reports its counts.
runs=0
if [ "$part" != 2 ]; then
    for line in 'vm_rmdll_test rc=0' 'podsim uhid rm270 rc=0' 'podsim uhid kt410 rc=0'; do
        grep -q "^$line" "$LOG" || unclean
    done
    runs=$((runs + 1))
    if [ $# -eq 4 ]; then
        grep -q '^vm_udev_notices_test rc=0' "$LOG" ||
            { echo "hidraw_vm: the udev notices did not pass"; exit 1; }
        runs=$((runs + 1))
    fi
fi
if [ "$part" != 1 ]; then
    grep -q '^vm_rmdll_test alone rc=0' "$LOG" || unclean
    runs=$((runs + 1))
fi
[ "$(grep -Ec '^[1-9][0-9]* passed, 0 failed' "$LOG")" -eq $runs ] || unclean
