// Everything of the multi-precision arithmetic in one include.
#pragma once

#include "toolkit/mp/mp_arith.h"
#include "toolkit/mp/mp_convert.h"
#include "toolkit/mp/mp_expmod.h"
#include "toolkit/mp/mp_integer.h"
#include "toolkit/mp/mp_montgomery.h"
#include "toolkit/mp/mp_number_theory.h"
#include "toolkit/mp/mp_pool.h"
#include "toolkit/mp/mp_random.h"
