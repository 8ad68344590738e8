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
# A name over several name blocks and base-256 owner and time fields.
deep="$work/d/$(printf 'p%.0s' $(seq 200))/$(printf 'q%.0s' $(seq 200))/$(printf 'r%.0s' $(seq 200))"
mkdir -p "$deep"
printf 'deep\n' >"$deep/c.txt"
tar --format=gnu --numeric-owner --owner=3000000 --group=4000000 --mtime=@-1009843200 \
  -cf "$work/long.tar" -C "$work" d
{ printf '\0'; cat "$work/long.tar"; } >"$out/bare-tar-long-names"
