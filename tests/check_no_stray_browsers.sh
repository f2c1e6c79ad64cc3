#!/bin/sh
# Runs after every other test: fails if a ChromeDriver or browser started by a
# test of this build is still running. Test browsers carry the environment
# entry QUELLVAR_TEST_BROWSER=<build folder> (see support/test_browser.hpp).
mark="QUELLVAR_TEST_BROWSER=$1"
tries=0
while :; do
    found=""
    for env in /proc/[0-9]*/environ; do
        if tr '\0' '\n' < "$env" 2>/dev/null | grep -qxF "$mark"; then
            pid=${env#/proc/}
            pid=${pid%/environ}
            found="$found $pid:$(cat "/proc/$pid/comm" 2>/dev/null)"
        fi
    done
    [ -z "$found" ] && exit 0
    # A browser's crash handler ends a moment after its browser; give it that.
    tries=$((tries + 1))
    if [ "$tries" -ge 20 ]; then
        echo "left running by the tests:$found"
        exit 1
    fi
    sleep 0.5
done
