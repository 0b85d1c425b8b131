// Everything of the multi-precision arithmetic in one include: the
// integer and its pool, the operations, the exponentiation engines, number
// theory, random integers and the conversions.
#pragma once

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_dual_expmod.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/mp/int/mp_number_theory.h"
#include "toolkit/mp/int/mp_pool.h"
#include "toolkit/mp/int/mp_random.h"
