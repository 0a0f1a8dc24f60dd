#!/usr/bin/env bash
# The README's commands, run as written from the clone's top folder, in order: every indented
# code line of README.md is either run (and must succeed) or named below as one not to run here,
# with the reason. A command the README gains is run unless a rule here says why not.
#   readme_commands_test.sh SOURCE_DIR BUILD_DIR RMDLL_FOLDER
# The clone's top folder is a folder of the test's own whose build/ is BUILD_DIR; HOME,
# XDG_DATA_HOME and XDG_RUNTIME_DIR are the test's own too, the README's /tmp/pods is a folder
# of its own and its port 8731 a free one.
set -uo pipefail
source_dir=$1 build_dir=$2 rmdll_folder=$3
readme="$source_dir/README.md"

work=$(mktemp -d)
children=()
cleanup() {
    for pid in "${children[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    # Kept for the audit of what the programs wrote (scripts/test sets the variable), with the
    # list of what this test wrote itself; the rest is what the README's commands made.
    if [ -n "${POD_TEST_FILES_KEEP:-}" ]; then
        printf '%s\n' command.out background.out program.out >"$work/.made-by-test"
        local kept="readme_commands-${work##*/}"
        mkdir -p "$POD_TEST_FILES_KEEP" && mv "$work" "$POD_TEST_FILES_KEEP/$kept" && return
        echo "$work: cannot be moved" >"$POD_TEST_FILES_KEEP/NOT-KEPT-$kept"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

clone="$work/clone"
mkdir -p "$clone" "$work/home" "$work/data" "$work/run" "$work/pods"
chmod 700 "$work/run"
ln -s "$build_dir" "$clone/build"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=offscreen
# Under AddressSanitizer dlopen does not follow the programs' run path to the driver library.
export LD_LIBRARY_PATH="$rmdll_folder${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset RMDLL_SIMULATOR DISPLAY WAYLAND_DISPLAY
password=s3cret  # one of the passwords the audit looks for (tests/audit/test_secrets.h)

# A port nobody listens on, for the README's 8731.
free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 40000))
        (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
    done
    return 1
}
port=$(free_port) || { echo "no free port found"; exit 1; }

# The indented code lines outside ``` blocks, a line ended by "\" joined to the next; an empty
# line before each block.
commands() {
    awk '
        /^```/ { fenced = !fenced; next }
        fenced { next }
        /^    / && (blank || code) {
            line = substr($0, 5)
            if (!code) print ""
            code = 1
            if (pending != "") { line = pending " " line; pending = "" }
            if (line ~ /\\$/) { pending = substr(line, 1, length(line) - 1); next }
            print line; next
        }
        { code = 0; blank = ($0 == "") }
    ' "$readme"
}

# Why a command is not run here; nothing when it is.
not_run() {
    case "$1" in
        sudo\ * | *\ sudo\ *) echo "needs root" ;;
        scripts/*) echo "installs packages and builds (CI runs these scripts)" ;;
        cmake\ *) echo "builds or installs (the suite runs on a build already)" ;;
        build/bench/*) echo "a benchmark: scripts/bench runs it" ;;
        *ctest\ *) echo "runs the whole suite, this test among it" ;;
    esac
}

failed=0
ran=0
fail() {
    echo "FAILED: $*"
    failed=1
}

# A synopsis ("PROGRAM [--opt] [--opt2 X]"): the program is there and its help names each option.
check_synopsis() {
    local program=${1%% *} help
    help=$("$program" --help 2>&1) || { fail "$program --help: $help"; return; }
    for option in $(grep -o '\[--[a-z-]*' <<<"$1" | tr -d '['); do
        grep -q -- "$option" <<<"$help" || fail "$program --help does not name $option"
    done
}

# A program that runs until it is told to end: it must start, write its log's start line, and
# end with status 0 on SIGTERM.
check_long_running() {
    local command=$1 log="$XDG_DATA_HOME/Pod Manager/PodManager.log"
    (exec $command </dev/null >"$work/program.out" 2>&1) &
    local pid=$!
    for _ in $(seq 200); do
        grep -q 'Started - Ver' "$log" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q 'Started - Ver' "$log" 2>/dev/null; then
        fail "$command did not start: $(cat "$work/program.out" "$log" 2>/dev/null)"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    [ "$status" = 0 ] || fail "$command ended with $status on SIGTERM: $(cat "$work/program.out")"
}

stand=$clone
while IFS= read -r written; do
    # Each block is read from the clone's top folder; a "cd DIR &&" moves the reader for the
    # block's later lines, whether it is run here or not.
    if [ -z "$written" ]; then
        stand=$clone
        continue
    fi
    here=$stand
    if [[ "$written" =~ ^cd\ ([^\ \&]+)\ \&\& ]]; then
        stand="$stand/${BASH_REMATCH[1]}"
    fi
    reason=$(not_run "$written")
    if [ -n "$reason" ]; then
        echo "not run ($reason): $written"
        continue
    fi
    command=${written//\/tmp\/pods/$work/pods}
    command=${command//8731/$port}
    ran=$((ran + 1))
    echo "run: $written"
    cd "$here" 2>/dev/null || { fail "cannot stand in ${here#"$clone"/} for: $written"; continue; }
    case "$command" in
        *\ \[--*) check_synopsis "$command" ;;
        build/window/PodManager) check_long_running "$command" ;;
        *\&)
            # In the background, as written; it must come to listen on its port.
            eval "$command" >"$work/background.out" 2>&1 </dev/null
            children+=($!)
            listening=0
            for _ in $(seq 100); do
                (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { listening=1; break; }
                sleep 0.1
            done
            [ "$listening" = 1 ] || fail "nothing listens on $port: $(cat "$work/background.out")"
            ;;
        *)
            # In this shell, so that a variable it sets is there for the next line; a password
            # asked for comes as the first line of standard input.
            if ! eval "$command" >"$work/command.out" 2>&1 <<<"$password"; then
                fail "exit status $? from: $written"$'\n'"$(cat "$work/command.out")"
            fi
            ;;
    esac
done < <(commands)

# The README's road ends with the days on the service it started.
stored=$(cd "$clone" && build/tools/podservice/podservice show --db pods.sqlite 2>&1)
grep -q '"uploads"' <<<"$stored" && [ "$(grep -o '"steps"' <<<"$stored" | wc -l)" -ge 15 ] ||
    fail "the service holds no fifteen days after the README's commands: $stored"
[ "$ran" -ge 8 ] || fail "only $ran of the README's commands were run: has the README changed?"
[ "$failed" = 0 ] && echo "the README's commands ran as written ($ran run)"
exit "$failed"
