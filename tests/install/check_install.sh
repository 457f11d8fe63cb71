#!/usr/bin/env bash
# check_install.sh PREFIX BUILD-DIR: installs the library built in BUILD-DIR
# into PREFIX (emptied first) and builds and runs a C consumer against the
# installed files alone, once through pkg-config and once through CMake's
# find_package; the consumers are built in BUILD-DIR/install-consumers/.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PREFIX BUILD-DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1")
build=$(realpath "$2")
work=$build/install-consumers
fail() { echo "install check: $*" >&2; exit 1; }

rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null
link=$(find "$prefix" -name libtuvikDll.so -print -quit)
[ -n "$link" ] || fail "no libtuvikDll.so under $prefix"
libdir=$(dirname "$link")

# The library and its development files only.
stray=$(find "$prefix" -not -type d -not -path "$prefix/include/*" -not -path "$libdir/*")
[ -z "$stray" ] || fail "installed beyond the library: $stray"

# libtuvikDll.so's version as the installed consumer reports it, after
# checking that the library loaded is the installed one.
run_consumer() {
    local program=$1 resolved
    shift
    resolved=$(env "$@" ldd "$program" | awk '$1 ~ /^libtuvikDll\.so/ { print $3 }')
    [ "$resolved" = "$libdir/$soname" ] || fail "$program loads '${resolved:-nothing}', not $libdir/$soname"
    env "$@" "$program" || fail "$program failed"
}

# The soname chain: libtuvikDll.so -> libtuvikDll.so.MAJOR -> the file,
# libtuvikDll.so.MAJOR.MINOR, whose SONAME is the middle link.
soname=$(readlink "$link") || fail "$link is not a link"
file=$(readlink "$libdir/$soname") || fail "$libdir/$soname is not a link"
[ -f "$libdir/$file" ] && [ ! -L "$libdir/$file" ] || fail "$libdir/$soname does not lead to a file"
[[ $soname =~ ^libtuvikDll\.so\.[0-9]+$ && $file =~ ^"$soname"\.[0-9]+$ ]] ||
    fail "link chain libtuvikDll.so -> $soname -> $file"
embedded=$(readelf -d "$libdir/$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$embedded" = "$soname" ] || fail "$file has SONAME '$embedded', not $soname"
version=${file#libtuvikDll.so.}

# pkg-config, as a C user without CMake builds it; the loader finds the
# library through LD_LIBRARY_PATH.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion tuvikDll)" = "$version" ] || fail "tuvikDll.pc is not version $version"
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror "$here/consumer.c" -o "$work/pkg-config/consumer" \
    $(pkg-config --cflags --libs tuvikDll)
[ "$(run_consumer "$work/pkg-config/consumer" LD_LIBRARY_PATH="$libdir")" = "$version" ] ||
    fail "the pkg-config consumer's library is not version $version"

# find_package, asking for exactly the installed version; the imported
# target gives the consumer its run path.
cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DTUVIK_VERSION="$version" >/dev/null
cmake --build "$work/cmake" >/dev/null
[ "$(run_consumer "$work/cmake/consumer")" = "$version" ] ||
    fail "the find_package consumer's library is not version $version"

echo "install check: libtuvikDll.so $version installed in $prefix; pkg-config and find_package consumers pass"
