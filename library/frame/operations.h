// Every build's operations, as the dispatch table and the tests see them.
#pragma once

#include "frame/arith.h"
#include "frame/border.h"
#include "frame/copy.h"
#include "frame/memory.h"
#include "frame/region.h"
#include "frame/shift.h"
#include "frame/version.h"
#include "jpeg2000/and_c.h"
#include "jpeg2000/codeblock_decoder.h"
#include "jpeg2000/codeblock_encoder.h"
#include "jpeg2000/colour.h"
#include "jpeg2000/wt53.h"
#include "jpeg2000/wt97.h"
#include "resize/resize.h"
