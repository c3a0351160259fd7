#!/usr/bin/env bash
# The long soak: the program from an AddressSanitizer build left running on a virtual desktop
# against the demo backend while the backend's status answer changes every minute (healthy,
# fail-service, exit-nonzero, slow, ...), sampled every second, then quit through its menu so
# that LeakSanitizer checks it at exit (tests/e2e/test_soak.py; CTest runs 3 minutes of
# it as the test reliability_soak):
#
#   scripts/soak.sh [minutes]        (default 30)
#
# The build folder is build-soak, or $LUMAPAD_SOAK_BUILD (configured here with
# -DLUMAPAD_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug). The figures are printed at the
# end and kept in <build>/soak-report.json.
source "$(dirname "$0")/lib.sh"
minutes=${1:-30}
case $minutes in
    -h | --help) sed -n '2,12p' "$0" | cut -c3-; exit 0 ;;
    '' | *[!0-9]*) echo "usage: $0 [minutes]" >&2; exit 2 ;;
esac
build=${LUMAPAD_SOAK_BUILD:-$root/build-soak}

configure "$build" -DCMAKE_BUILD_TYPE=Debug -DLUMAPAD_SANITIZE=address,undefined \
    -DLUMAPAD_BUILD_BENCH=OFF
cmake --build "$build" --target LumapadMenuClient

report=$build/soak-report.json
rm -f "$report"
echo "== soak: ${minutes} minutes, program $build/LumapadMenuClient/LumapadMenuClient"
status=0
LUMAPAD_SOAK_MINUTES=$minutes LUMAPAD_SOAK_REPORT=$report \
    on_desktop "$build/LumapadMenuClient/LumapadMenuClient" "$root/tests/e2e/test_soak.py" \
    --sanitized || status=$?

if [[ -s $report ]]; then
    python3 - "$report" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"\n{r['minutes']} min, {r['samples']} samples, {len(r['phases'])} status changes, "
      f"{r['status_commands']} status commands, {r['live_session_requests']} live session "
      f"requests, {r['result_windows']} result windows")
print(f"{'':22}{'first':>10}{'start min':>11}{'end min':>9}{'last':>10}{'max':>10}")
for key in ("fds", "threads"):
    v = r[key]
    print(f"{key:22}{v['first']:>10}{v['start_min']:>11}{v['end_min']:>9}{v['last']:>10}"
          f"{v['max']:>10}")
v = r["rss_kb"]
print(f"{'resident kB':22}{v['first']:>10}{'':>11}{'':>9}{v['last']:>10}{v['max']:>10}")
print(f"resident kB, mean of each third: {v['mean_first_third']} / {v['mean_second_third']} / "
      f"{v['mean_last_third']}")
print(f"samples with a zombie child: {r['samples_with_a_zombie']}, stuck zombies: "
      f"{r['stuck_zombies']}; exit status {r['exit_status']}; LeakSanitizer suppressions used: "
      f"{r['leak_suppressions_used']}")
PY
fi
exit $status
