#!/usr/bin/env bash
# The only code of ours that may run when the library is loaded is the binding
# constructor: any other initialiser (a table filled at run time) runs before
# or after it as the linker happens to order the objects. The toolchain's own
# (frame_dummy, sanitizer module constructors) are allowed.
set -euo pipefail
status=0
for library in "$@"; do
  read -r offset size < <(readelf -W -S "$library" |
    awk '$2 == ".init_array" { print $5, $6 } $3 == ".init_array" { print $6, $7 }')
  if [ -z "${offset:-}" ]; then echo "$library: no .init_array"; status=1; continue; fi
  entries=$(od -An -v -t x8 -j $((16#$offset)) -N $((16#$size)) "$library" | tr -s ' ' '\n' | sed '/^$/d')
  symbols=$(nm -C "$library")
  found_binding=0
  for entry in $entries; do
    address=$(printf '%016x' $((16#$entry)))
    # Every name at the address: a sanitizer's constructor may share it with
    # a function of ours.
    names=$(awk -v a="$address" '$1 == a && ($2 == "t" || $2 == "T") { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' <<<"$symbols")
    if grep -qx '(anonymous namespace)::BindOnLoad()' <<<"$names"; then
      found_binding=1
    elif ! grep -qE '^(frame_dummy|(asan|ubsan)\.module_ctor|_sub_I_00099_[0-9]+)$' <<<"$names"; then
      echo "$library: initialiser other than binding at load:" ${names:-address $entry}
      status=1
    fi
  done
  if [ "$found_binding" != 1 ]; then echo "$library: binding constructor not in .init_array"; status=1; fi
done
exit $status
