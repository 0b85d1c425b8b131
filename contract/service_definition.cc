/*
 * Holds the contract as a table and renders it as an XML document. Services builds the table once
 * and hands out a reference to it; ServiceDefinitionXml walks it from service to operation to
 * parameter, appending text in table order. The array type and the exceptions are not in the table
 * and are written as fixed text after the services.
 */
#include "contract/service_definition.h"

#include "contract/contract_names.h"

namespace vellmark::contract {

const std::vector<ServiceDefinition>& Services() {
  // The invokers and proxies spell these names in their own code and do not read this table.
  // Renaming an operation or parameter therefore means changing all three places together.
  // "Status" of AddCert is flagged as an out-value, so that operation has no "Result" entry.
  static const std::vector<ServiceDefinition> services = {
      {kYarrowService,
       kYarrowInterfaceGUID,
       {
           {"Accumulate", "{085898BA-BA64-42AE-87A4-6B0D40C9B8D3}", {{"Seed", "Binary", "In"}}},
           {"GetSeed", "{62E962BB-40A3-415C-BA97-7355F38ED5C4}", {{"Seed", "Binary", "Out"}}},
       }},
      {kVellmarkService,
       kVellmarkInterfaceGUID,
       {
           {"SetStore",
            "{11ED00F7-5D93-42EE-85F6-AB7AEDE97771}",
            {{"Result", "Integer", "Result"},
             {"StoreName", "Widestring", "In"},
             {"StorePath", "Widestring", "In"}}},
           {"AddCert",
            "{9BF8F22E-DDBB-4BA8-A975-B2F7FDE6E857}",
            {{"Handle", "Integer", "In"}, {"Cert", "Binary", "In"}, {"Status", "Integer", "Out"}}},
           {"RemoveCert",
            "{52DF03B5-8C83-4ED0-B7AB-32487654A86E}",
            {{"Handle", "Integer", "In"}, {"Cert", "Binary", "In"}}},
           {"FindCert",
            "{ABF636EB-B5C6-4CDE-AD29-1274E53F86A5}",
            {{"Result", "Boolean", "Result"}, {"Cert", "Binary", "In"}}},
           {"ActivateQuery",
            "{E0DE5B19-35CB-473F-AD69-34B500EA2471}",
            {{"Result", "Integer", "Result"}, {"Handle", "Integer", "In"}}},
           {"ListCACerts",
            "{3F0779D7-520B-4474-A34A-2BE1B41D2A9E}",
            {{"Result", "Binary", "Result"}}},
           {"SignCertReq",
            "{C3D92982-5826-4611-B02D-027B997B07A6}",
            {{"Result", "Binary", "Result"},
             {"CACertStoreName", "Widestring", "In"},
             {"CertReq", "Binary", "In"}}},
           {"CheckSignCertReq",
            "{58904BF0-D6A4-4D44-8D2A-8B49B3A9E160}",
            {{"Result", "Boolean", "Result"},
             {"Handle", "Integer", "In"},
             {"CertReq", "Binary", "Out"}}},
           {"SignedCertReq",
            "{2954E124-F41F-40F7-ABD4-6278976BA075}",
            {{"Handle", "Integer", "In"}, {"Cert", "Binary", "In"}}},
           {"CloseStore", "{7F6A6453-E812-4257-BEBB-9200941BE150}", {{"Handle", "Integer", "In"}}},
       }},
  };
  return services;
}

std::string ServiceDefinitionXml() {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // The std::string wrapper is needed because two C strings cannot be joined with +. Values go in
  // without XML escaping, so names in the table must stay free of quotes, ampersands and angle
  // brackets.
  x += std::string("<Library Name=\"") + kLibraryName + "\" UID=\"" + kLibraryUID + "\">\n";
  x += "<Services>\n";
  for (const ServiceDefinition& s : Services()) {
    x += std::string("<Service Name=\"") + s.name + "\">\n";
    // Every service gets exactly one interface, named "Default"; the elements opened here are
    // closed together after the operation loop.
    x += std::string("<Interfaces><Interface Name=\"Default\" UID=\"") + s.interface_uid +
         "\">\n<Operations>\n";
    for (const OperationDefinition& op : s.operations) {
      x += std::string("<Operation Name=\"") + op.name + "\" UID=\"" + op.uid + "\">\n";
      for (const ParameterDefinition& p : op.parameters) {
        // GetSeed's single entry, for example, yields the name "Seed", the data type "Binary" and
        // the flag "Out".
        x += std::string("<Parameter Name=\"") + p.name + "\" DataType=\"" + p.type + "\" Flag=\"" +
             p.flag + "\"/>\n";
      }
      x += "</Operation>\n";
    }
    x += "</Operations>\n</Interface></Interfaces>\n</Service>\n";
  }
  x += "</Services>\n";
  x += "<Arrays><Array Name=\"TStringArray\" UID=\"{BE9C6452-4E94-4674-87F2-1200CB4D66C3}\">"
       "<ElementType DataType=\"Widestring\"/></Array></Arrays>\n";
  // A new exception type must be added here by hand, and also to RaiseRemoteException if clients
  // are to catch it under its own class.
  x += "<Exceptions>\n"
       "<Exception Name=\"EStoreNotFound\" UID=\"{3B47F88D-CC75-4558-BBB2-F3BB1BD4910C}\" "
       "Ancestor=\"EROException\"/>\n"
       "<Exception Name=\"EAlreadyLoggedIn\" UID=\"{37020786-5226-4DF1-9B55-15CC3B11A033}\" "
       "Ancestor=\"EROException\"/>\n"
       "</Exceptions>\n";
  x += "</Library>\n";
  return x;
}

}  // namespace vellmark::contract
