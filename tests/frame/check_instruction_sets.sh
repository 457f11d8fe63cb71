#!/usr/bin/env bash
# Every instruction of a vector set must lie in a function of a build allowed
# to use it: SSE3 only in tuvik::t7, MMX only in tuvik::a6. Catches inline
# helpers that the linker folded across builds.
set -euo pipefail
library=$1
objdump -d --no-show-raw-insn -C "$library" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
  {
    sse3 = ($0 ~ /\t(lddqu|movddup|movshdup|movsldup|haddp[sd]|hsubp[sd]|addsubp[sd]|fisttp[a-z]*|monitor|mwait) /)
    mmx = ($0 ~ /%mm[0-7]/)
    if (sse3 && fn !~ /tuvik::t7::/) { print "SSE3 outside t7: " fn ": " $0; bad = 1 }
    if (mmx && fn !~ /tuvik::a6::/) { print "MMX outside a6: " fn ": " $0; bad = 1 }
  }
  END { exit bad }'
