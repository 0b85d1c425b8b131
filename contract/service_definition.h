// The contract as data: the service library, its two services with their
// interface identifiers, every operation with its identifier and
// parameters, the array type and the two exception types. From this table
// the server carries its XML service definition ("RODLFILE").
#pragma once

#include <string>
#include <vector>

namespace vellmark::contract {

struct ParameterDefinition {
  const char* name;
  const char* type;  // "Integer", "Boolean", "Widestring", "Binary"
  const char* flag;  // "In", "Out", "Result"
};

struct OperationDefinition {
  const char* name;
  const char* uid;
  std::vector<ParameterDefinition> parameters;  // in contract order; a result comes first
};

struct ServiceDefinition {
  const char* name;
  const char* interface_uid;
  std::vector<OperationDefinition> operations;  // in slot order
};

const std::vector<ServiceDefinition>& Services();

// The XML service-definition document named "RODLFILE".
std::string ServiceDefinitionXml();

}  // namespace vellmark::contract
