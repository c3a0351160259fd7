#!/usr/bin/env bash
# scripts/setup-debian.sh [set...]: installs the Debian packages of these sets of
# scripts/debian-packages.txt (all of them without one) that are missing, by their names on this
# machine's Debian release (/etc/os-release). Safe to run again: when everything is there it
# changes nothing and needs no network.
source "$(dirname "$0")/lib.sh"
release=$(this_release)
if [[ " ${releases[*]} " != *" $release "* ]]; then
    echo "setup-debian: this is not Debian 12 or 13 (VERSION_CODENAME=${release:-none});" \
        "the names of a release's own lines are left out" >&2
fi
names=$(missing_packages --release "$release" "$@")
[ -n "$names" ] || exit 0
mapfile -t missing <<<"$names"
echo "Installing Debian packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "These packages are missing and this user is not root (and sudo is absent):" >&2
        echo "  ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=900
"${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"
