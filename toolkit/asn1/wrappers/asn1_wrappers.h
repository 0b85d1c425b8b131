// Every typed wrapper class: the framework (asn1_wrapper.h,
// choice_wrapper.h, list_wrapper.h, value_wrappers.h), the classes written
// by hand (signed_wrappers.h, name_wrappers.h, extensions_wrapper.h) and
// the classes generated from the embedded module texts at build time
// (pkix_cert_wrappers.h, pkix_crl_wrappers.h, cms_wrappers.h in namespace
// halvex::cms, cert_store_wrappers.h; they live in the build tree).
#pragma once

#include "toolkit/asn1/wrappers/asn1_wrapper.h"
#include "toolkit/asn1/wrappers/cert_store_wrappers.h"
#include "toolkit/asn1/wrappers/choice_wrapper.h"
#include "toolkit/asn1/wrappers/cms_wrappers.h"
#include "toolkit/asn1/wrappers/extensions_wrapper.h"
#include "toolkit/asn1/wrappers/list_wrapper.h"
#include "toolkit/asn1/wrappers/name_wrappers.h"
#include "toolkit/asn1/wrappers/pkix_cert_wrappers.h"
#include "toolkit/asn1/wrappers/pkix_crl_wrappers.h"
#include "toolkit/asn1/wrappers/signed_wrappers.h"
#include "toolkit/asn1/wrappers/value_wrappers.h"
#include "toolkit/asn1/wrappers/wrapper_templates.h"
