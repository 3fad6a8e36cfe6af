// The interface definition as written, before names are resolved: every declaration keeps the
// line and column where it starts, so that the checks can point at it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlbc {

struct SourcePos {
    int line = 0;
    int column = 0;
};

struct Diagnostic {
    SourcePos pos;
    std::string message;
};

// A literal: an integer (decimal or 0x hex, maybe negative), a real, a "string" or a name
// (an enumeration member).
struct Literal {
    enum class Kind { Integer, Real, String, Name } kind = Kind::Integer;
    std::int64_t integer = 0;
    bool hex = false;  // written in hex: may be the bit pattern of a negative number
    double real = 0;
    std::string text;  // the string, or the name
    SourcePos pos;
};

struct Attribute {
    std::string name;
    std::optional<Literal> argument;  // uuid and version keep their raw text in Literal::text
    SourcePos pos;
};

struct ParamDecl {
    std::vector<Attribute> attributes;
    std::string typeName;
    int stars = 0;
    std::string name;
    SourcePos pos;
};

struct MethodDecl {
    std::vector<Attribute> attributes;
    std::string resultType;
    std::string name;
    std::vector<ParamDecl> params;
    SourcePos pos;
};

struct EnumMemberDecl {
    std::vector<Attribute> attributes;
    std::string name;
    std::optional<Literal> value;
    SourcePos pos;
};

struct ImplementedDecl {
    std::vector<Attribute> attributes;
    std::string name;
    SourcePos pos;
};

struct TypeDecl {
    enum class Kind { Interface, CoClass, Enum } kind = Kind::Interface;
    std::vector<Attribute> attributes;
    std::string name;
    std::string baseName;  // interfaces
    SourcePos basePos;
    std::vector<MethodDecl> methods;
    std::vector<EnumMemberDecl> members;
    std::vector<ImplementedDecl> implemented;
    SourcePos pos;
};

struct LibraryDecl {
    std::vector<Attribute> attributes;
    std::string name;
    std::vector<TypeDecl> types;
    SourcePos pos;
};

}  // namespace tlbc
