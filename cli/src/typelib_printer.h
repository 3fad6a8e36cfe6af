// A readable listing of a type library, read through ITypeLib and ITypeInfo alone: the
// library's attributes, then each type with its kind and flags, each member with its dispatch
// id, invoke kind and parameters (with their defaults), and each enumeration's values.
#pragma once

#include <string>

#include <automation/automation.h>

namespace corvane::cli {

// A query that fails is a CallFailed naming the ITypeLib or ITypeInfo method.
std::string DescribeTypeLib(ITypeLib* library);

}  // namespace corvane::cli
