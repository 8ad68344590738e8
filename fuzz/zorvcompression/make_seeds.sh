#!/usr/bin/env bash
# Writes a few seed inputs for fuzz_archive_read into the directory $1:
# archives made by GNU tar and bzip2 (first byte 1: compressed, 0: bare tar).
set -euo pipefail
out=${1:?usage: make_seeds.sh <dir>}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/t/dir/$(printf 'n%.0s' $(seq 120))"
printf 'small\n' >"$work/t/dir/a.txt"
head -c 2000 /dev/urandom >"$work/t/dir/$(printf 'n%.0s' $(seq 120))/b.bin"
tar -cf "$work/seed.tar" -C "$work" t
{ printf '\0'; cat "$work/seed.tar"; } >"$out/bare-tar"
{ printf '\1'; bzip2 -9c "$work/seed.tar"; } >"$out/bzip2-tar"
