#!/bin/sh
# Fails when the executable names a shared library other than the C runtime's.
extra=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -v -x -E 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1')
if [ -n "$extra" ]; then
  echo "$1 loads more than the C runtime:" $extra
  exit 1
fi
