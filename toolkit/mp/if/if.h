// Everything of the RSA and Rabin-Williams signature schemes in one
// include.
#pragma once

#include "toolkit/mp/if/if_emsa_pkcs1.h"
#include "toolkit/mp/if/if_emsa_pss.h"
#include "toolkit/mp/if/if_key_check.h"
#include "toolkit/mp/if/if_oid.h"
#include "toolkit/mp/if/if_primitives.h"
#include "toolkit/mp/if/if_rsassa.h"
#include "toolkit/mp/if/if_signature.h"
#include "toolkit/mp/if/if_types.h"
