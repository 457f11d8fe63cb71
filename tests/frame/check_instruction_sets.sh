#!/usr/bin/env bash
# Every instruction of a vector set must lie in a function of a build allowed
# to use it: SSE3 only in tuvik::t7, MMX only in tuvik::a6, and nothing of SSE2
# in tuvik::a6 (whose processors stop at SSE). Catches inline helpers that the
# linker folded across builds and code the compiler moved into a later set.
set -euo pipefail
library=$1
objdump -d --no-show-raw-insn -C "$library" | awk '
  BEGIN {
    sse1 = "^(addp?s|adds?s|andn?ps|cmp[a-z]*[ps]s|u?comiss|cvt(pi2ps|ps2pi|tps2pi|si2ss[lq]?|t?ss2si[lq]?)|divp?s|divss|" \
           "maxps|maxss|minps|minss|mov(aps|hlps|hps|lhps|lps|mskps|ntps|ss|ups)|mulps|mulss|orps|rcpps|rcpss|" \
           "rsqrtps|rsqrtss|shufps|sqrtps|sqrtss|subps|subss|unpck[hl]ps|xorps|addps|addss)$"
  }
  /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
  {
    split($0, field, "\t"); split(field[2], word, " "); op = word[1]
    sse3 = (op ~ /^(lddqu|movddup|movshdup|movsldup|haddp[sd]|hsubp[sd]|addsubp[sd]|fisttp[a-z]*|monitor|mwait)$/)
    mmx = ($0 ~ /%mm[0-7]/)
    if (sse3 && fn !~ /tuvik::t7::/) { print "SSE3 outside t7: " fn ": " $0; bad = 1 }
    if (mmx && fn !~ /tuvik::a6::/) { print "MMX outside a6: " fn ": " $0; bad = 1 }
    if (fn ~ /tuvik::a6::/ && (($0 ~ /%xmm/ && op !~ sse1) || op ~ /^(movnti|maskmovdqu|[lm]fence|clflush)$/)) {
      print "SSE2 in a6: " fn ": " $0; bad = 1
    }
  }
  END { exit bad }'
