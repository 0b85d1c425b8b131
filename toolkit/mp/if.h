// Everything of the RSA and Rabin-Williams signature schemes in one
// include.
#pragma once

#include "toolkit/mp/emsa_pkcs1.h"
#include "toolkit/mp/emsa_pss.h"
#include "toolkit/mp/if_oid.h"
#include "toolkit/mp/if_primitives.h"
#include "toolkit/mp/if_signature.h"
#include "toolkit/mp/if_types.h"
