// tlbc: what it makes of example.idl, what the reader reads back of what the writer wrote, the
// errors it reports (with their lines) for definitions it must refuse, and the program's exit
// codes and output.
#include <sys/wait.h>

#include <cstdio>
#include <variant>

#include "emit_source.h"
#include "idl_compile.h"
#include "idl_parser.h"
#include "reader.h"
#include "test_support.h"
#include "writer.h"

namespace typelib_test {
namespace {

namespace tl = automation::typelib;

std::string ReadText(const std::filesystem::path& path) {
    Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The library, or every message as "LINE: message".
std::variant<tl::Library, std::vector<std::string>> Compile(std::string_view idl) {
    auto parsed = tlbc::ParseIdl(idl);
    if (auto* d = std::get_if<tlbc::Diagnostic>(&parsed))
        return std::vector<std::string>{std::to_string(d->pos.line) + ": " + d->message};
    auto compiled = tlbc::CompileIdl(std::get<tlbc::LibraryDecl>(parsed));
    if (auto* errors = std::get_if<std::vector<tlbc::Diagnostic>>(&compiled)) {
        std::vector<std::string> out;
        for (const auto& e : *errors)
            out.push_back(std::to_string(e.pos.line) + ": " + e.message);
        return out;
    }
    return std::get<tl::Library>(compiled);
}

TEST(TlbcTest, ExampleDescribesWhatWasWritten) {
    auto result = Compile(ReadText(EXAMPLE_IDL));
    ASSERT_TRUE(std::holds_alternative<tl::Library>(result))
        << std::get<std::vector<std::string>>(result).front();
    const tl::Library& lib = std::get<tl::Library>(result);
    EXPECT_EQ(lib.name, "ExampleLib");
    EXPECT_EQ(lib.help, "Runtime test library");
    EXPECT_EQ(lib.lcid, 0x409u);
    EXPECT_EQ(lib.majorVersion, 2);
    EXPECT_EQ(lib.minorVersion, 5);
    ASSERT_EQ(lib.types.size(), 4u);
    const tl::Type& calc = lib.types[0];
    EXPECT_EQ(calc.flags,
              tl::type_flag::kDual | tl::type_flag::kOleAutomation | tl::type_flag::kNonExtensible);
    EXPECT_EQ(calc.base, tl::BaseInterface::IDispatch);
    ASSERT_EQ(calc.functions.size(), 9u);
    const tl::Function& scale = calc.functions[1];
    EXPECT_EQ(scale.dispid, 0x60030001);
    ASSERT_EQ(scale.params.size(), 5u);
    // The enumeration is declared after its use: the reference is resolved to its index.
    EXPECT_EQ(scale.params[2].type, (tl::TypeRef{VT_USERDEFINED, 1, 3}));
    ASSERT_TRUE(scale.params[2].defaultValue);
    EXPECT_EQ(scale.params[2].defaultValue->vt, VT_I4);
    EXPECT_EQ(scale.params[2].defaultValue->integer, 0);
    EXPECT_EQ(scale.params[4].flags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    const tl::Type& mode = lib.types[3];
    ASSERT_EQ(mode.members.size(), 4u);
    EXPECT_EQ(mode.members[3].value, -2);
    EXPECT_EQ(lib.types[2].implemented[0].flags, static_cast<std::uint32_t>(IMPLTYPEFLAG_FDEFAULT));
    EXPECT_EQ(lib.types[2].implemented[1].flags, 0u);
}

TEST(TlbcTest, ReaderReadsBackWhatTheWriterWrote) {
    auto result = Compile(ReadText(EXAMPLE_IDL));
    ASSERT_TRUE(std::holds_alternative<tl::Library>(result));
    const tl::Library& lib = std::get<tl::Library>(result);
    std::vector<std::uint8_t> blob = tl::WriteTypeLib(lib);
    tl::Library back;
    std::string reason;
    ASSERT_EQ(tl::ReadTypeLib(blob, back, &reason), S_OK) << reason;
    EXPECT_EQ(back, lib);
    // The build's own output is the same bytes.
    EXPECT_EQ(ReadBytes(EXAMPLE_TLB), blob);

    // Text beyond ASCII survives the round trip.
    auto wide = Compile(
        "[uuid(11111111-2222-3333-4444-555555555555), helpstring(\"Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80\")]"
        " library L { };");
    ASSERT_TRUE(std::holds_alternative<tl::Library>(wide));
    std::vector<std::uint8_t> wideBlob = tl::WriteTypeLib(std::get<tl::Library>(wide));
    ASSERT_EQ(tl::ReadTypeLib(wideBlob, back), S_OK);
    EXPECT_EQ(back.help,
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST(TlbcTest, GeneratedSourceDefinesTheResource) {
    std::string source = tlbc::EmitResourceSource({0x41, 0x54, 0x4c, 0x42}, "x.idl");
    EXPECT_NE(source.find("extern \"C\""), std::string::npos);
    EXPECT_NE(source.find("automation_resource_TYPELIB_1[4] = {\n    0x41, 0x54, 0x4c, 0x42,\n};"),
              std::string::npos);
    EXPECT_NE(source.find("automation_resource_TYPELIB_1_size = 4;"), std::string::npos);
    EXPECT_NE(source.find("visibility(\"default\")"), std::string::npos);
}

constexpr const char* kHead = "[uuid(11111111-2222-3333-4444-555555555555)]\nlibrary L {\n";
constexpr const char* kDual =
    "[uuid(11111111-2222-3333-4444-555555555556), dual]\ninterface I : IDispatch {\n";

struct Refusal {
    const char* what;
    std::string idl;
    std::string message;  // "LINE: text" of the first message
};

TEST(TlbcTest, DefinitionsThatAreRefused) {
    const std::string head = kHead, dual = kDual;
    const std::string close = "};\n};\n";
    const Refusal cases[] = {
        {"empty file", "", "1: expected 'library' but found the end of the file"},
        {"unterminated comment", "/* x\n\nlibrary", "1: unterminated comment"},
        {"unterminated string", "[helpstring(\"abc\n)] library L {};", "1: unterminated string"},
        {"unknown character", "library L { @ };", "1: unexpected character '@'"},
        {"missing semicolon", head + dual + "HRESULT A()\n" + close,
         "6: expected ';' but found '}'"},
        {"text after the library", head + "};\nlibrary M {};",
         "4: unexpected text after the library"},
        {"library without uuid", "library L {};", "1: library L needs a uuid attribute"},
        {"malformed uuid", "[uuid(1234)] library L {};",
         "1: malformed uuid '1234' (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)"},
        {"malformed version",
         "[uuid(11111111-2222-3333-4444-555555555555), version(1.x)] library L {};",
         "1: malformed version '1.x' (expected major.minor, each 0 to 65535)"},
        {"unknown attribute",
         head +
             "[uuid(11111111-2222-3333-4444-555555555556), magic]\ninterface I : IDispatch {};\n};",
         "3: attribute 'magic' is not allowed on an interface"},
        {"attribute given twice",
         head + "[uuid(11111111-2222-3333-4444-555555555556), dual, dual]\ninterface I : IDispatch "
                "{};\n};",
         "3: attribute 'dual' is given twice"},
        {"duplicate uuid",
         head + "[uuid(11111111-2222-3333-4444-555555555555)]\ninterface I : IDispatch {};\n};",
         "3: uuid 11111111-2222-3333-4444-555555555555 is already used (line 1)"},
        {"duplicate type name",
         head + "[uuid(11111111-2222-3333-4444-555555555556)] interface I : IDispatch {};\n"
                "[uuid(11111111-2222-3333-4444-555555555557)] interface i : IDispatch {};\n};",
         "4: type 'i' is already declared (line 3)"},
        {"base that is not standard",
         head + "[uuid(11111111-2222-3333-4444-555555555556)]\ninterface I : IFoo {};\n};",
         "4: interface I must derive from IDispatch or IUnknown, not 'IFoo'"},
        {"dual on IUnknown",
         head +
             "[uuid(11111111-2222-3333-4444-555555555556), dual]\ninterface I : IUnknown {};\n};",
         "4: dual interface I must derive from IDispatch"},
        {"duplicate dispatch id",
         head + dual + "[id(1)] HRESULT A();\n[id(1)] HRESULT B();\n" + close,
         "6: id 0x00000001 of 'B' is already used by 'A' (line 5)"},
        {"duplicate member name in another case",
         head + dual + "[id(1)] HRESULT Go();\n[id(2)] HRESULT GO();\n" + close,
         "6: member 'GO' is already declared (line 5)"},
        {"accessors with different ids",
         head + dual +
             "[id(1), propget] HRESULT P([out, retval] LONG* r);\n"
             "[id(2), propput] HRESULT P([in] LONG v);\n" +
             close,
         "6: accessors of property 'P' must share one id (0x00000001 at line 5)"},
        {"two getters",
         head + dual +
             "[id(1), propget] HRESULT P([out, retval] LONG* r);\n"
             "[id(1), propget] HRESULT P([out, retval] LONG* r);\n" +
             close,
         "6: member 'P' is already declared (line 5)"},
        {"result that is not HRESULT", head + dual + "[id(1)] LONG A();\n" + close,
         "5: member 'A' must return HRESULT, not 'LONG'"},
        {"unknown type", head + dual + "[id(1)] HRESULT A([in] Foo x);\n" + close,
         "5: unknown type 'Foo'"},
        {"interface as a type", head + dual + "[id(1)] HRESULT A([in] I* x);\n" + close,
         "5: 'I' is not an enum: pass interfaces as IDispatch* or IUnknown*"},
        {"IDispatch by value", head + dual + "[id(1)] HRESULT A([in] IDispatch x);\n" + close,
         "5: 'IDispatch' is an interface: write IDispatch*"},
        {"void parameter", head + dual + "[id(1)] HRESULT A([in] void x);\n" + close,
         "5: parameter 'x' cannot be void"},
        {"too many pointers", head + dual + "[id(1)] HRESULT A([in] LONG*** x);\n" + close,
         "5: parameter 'x' has too many levels of pointers"},
        {"duplicate parameter",
         head + dual + "[id(1)] HRESULT A([in] LONG x, [in] LONG X);\n" + close,
         "5: parameter 'X' is already declared in 'A'"},
        {"retval not last",
         head + dual + "[id(1)] HRESULT A([out, retval] LONG* r, [in] LONG x);\n" + close,
         "5: the [retval] parameter 'r' must be the last one"},
        {"retval that is in",
         head + dual + "[id(1)] HRESULT A([in, out, retval] LONG* r);\n" + close,
         "5: [retval] parameter 'r' must be [out] only"},
        {"out by value", head + dual + "[id(1)] HRESULT A([out] LONG r);\n" + close,
         "5: [out] parameter 'r' must be a pointer"},
        {"optional without default",
         head + dual + "[id(1)] HRESULT A([in, optional] LONG x);\n" + close,
         "5: optional parameter 'x' without a default must be a VARIANT or VARIANT*"},
        {"required after optional",
         head + dual + "[id(1)] HRESULT A([in, defaultvalue(1)] LONG x, [in] LONG y);\n" + close,
         "5: required parameter 'y' follows an optional one"},
        {"default of the wrong kind",
         head + dual + "[id(1)] HRESULT A([in, defaultvalue(\"x\")] LONG x);\n" + close,
         "5: the default of parameter 'x' (LONG) must be an integer"},
        {"default out of range",
         head + dual + "[id(1)] HRESULT A([in, defaultvalue(40000)] SHORT x);\n" + close,
         "5: value 40000 is out of range for the default of parameter 'x' (SHORT)"},
        {"default that names no member",
         head + dual + "[id(1)] HRESULT A([in, defaultvalue(Nope)] LONG x);\n" + close,
         "5: default of parameter 'x': 'Nope' is not an enumeration member"},
        {"default of an interface",
         head + dual + "[id(1)] HRESULT A([in, defaultvalue(0)] IDispatch* x);\n" + close,
         "5: parameter 'x' cannot have a default (only numbers, enums, VARIANT_BOOL, BSTR and "
         "VARIANT can)"},
        {"getter without retval",
         head + dual + "[id(1), propget] HRESULT P([in] LONG x);\n" + close,
         "5: property getter 'P' needs an [out, retval] parameter"},
        {"setter without value", head + dual + "[id(1), propput] HRESULT P();\n" + close,
         "5: property setter 'P' takes the new value as its last parameter and has no retval"},
        {"id that is text", head + dual + "[id(\"one\")] HRESULT A();\n" + close,
         "5: attribute 'id' takes an integer"},
        {"id beyond 32 bits", head + dual + "[id(0x100000000)] HRESULT A();\n" + close,
         "5: value 4294967296 is out of range for a dispatch id"},
        {"class of an unknown interface",
         head + "[uuid(11111111-2222-3333-4444-555555555556)]\ncoclass C { interface J; };\n};",
         "4: 'J' is not an interface of this library"},
        {"class with two defaults",
         head + "[uuid(11111111-2222-3333-4444-555555555556)] interface I : IUnknown {};\n"
                "[uuid(11111111-2222-3333-4444-555555555557)] interface J : IUnknown {};\n"
                "[uuid(11111111-2222-3333-4444-555555555558)]\ncoclass C { [default] interface "
                "I;\n[default] interface J; };\n};",
         "7: coclass C has a second [default] interface (first at line 6)"},
        {"class of no interface",
         head + "[uuid(11111111-2222-3333-4444-555555555556)]\ncoclass C { };\n};",
         "4: coclass C implements no interface"},
        {"duplicate enumeration member", head + "enum E { A, B };\nenum F { a };\n};",
         "4: enumeration member 'a' is already declared (line 3)"},
        {"enumeration value beyond 32 bits", head + "enum E { A = 0x7FFFFFFF, B };\n};",
         "3: the value of 'B' does not fit 32 bits"},
        // The platform compiler's forms: only its base files, and a typedef that names its type.
        {"import of another file", "import \"mine.idl\";\n" + head + "};",
         "1: 'import \"mine.idl\"': only the platform's base files can be named here"},
        {"import without a file", "import oaidl;\n" + head + "};",
         "1: expected a file name after 'import' but found 'oaidl'"},
        {"importlib of another library", head + "importlib(\"other.tlb\");\n};",
         "3: 'importlib \"other.tlb\"': only the platform's base files can be named here"},
        {"typedef without its name", "typedef enum { A } ;\n" + head + "};",
         "1: expected the enumeration's name after its '}' but found ';'"},
        {"typedef of no enumeration", "typedef LONG Count;\n" + head + "};",
         "1: expected 'enum' but found 'LONG'"},
        {"unterminated typedef", "typedef enum E { A, ",
         "1: missing '}' at the end of an enumeration"},
    };
    for (const Refusal& c : cases) {
        auto result = Compile(c.idl);
        auto* errors = std::get_if<std::vector<std::string>>(&result);
        ASSERT_NE(errors, nullptr) << c.what;
        ASSERT_FALSE(errors->empty()) << c.what;
        EXPECT_EQ(errors->front(), c.message) << c.what;
    }
}

TEST(TlbcTest, ThePlatformCompilersFormsDescribeTheSameLibrary) {
    // The base import, importlib, and an enumeration declared before the library in typedef
    // form (the platform's compiler reads this file too): the enumeration is described after
    // the library's own types, and a parameter of its type refers to it there.
    auto result = Compile(
        "import \"oaidl.idl\";\n"
        "typedef [uuid(11111111-2222-3333-4444-555555555559)] enum Tag { A = 0, B = 1 } Kind;\n" +
        std::string(kHead) +
        "importlib(\"stdole2.tlb\");\n"
        "[uuid(11111111-2222-3333-4444-555555555556), dual]\n"
        "interface I : IDispatch {\n"
        "  HRESULT M([in, out, optional, defaultvalue(B)] Kind* k, [out, retval] LONG* r);\n"
        "};\n"
        "[uuid(11111111-2222-3333-4444-555555555557)] coclass C { interface I; };\n"
        "};\n");
    ASSERT_TRUE(std::holds_alternative<tl::Library>(result))
        << std::get<std::vector<std::string>>(result).front();
    const tl::Library& lib = std::get<tl::Library>(result);
    ASSERT_EQ(lib.types.size(), 3u);
    EXPECT_EQ(lib.types[2].name, "Kind");
    EXPECT_EQ(lib.types[2].kind, tl::TypeKind::Enum);
    EXPECT_EQ(lib.types[2].members.size(), 2u);
    const tl::Param& k = lib.types[0].functions[0].params[0];
    EXPECT_EQ(k.type, (tl::TypeRef{VT_USERDEFINED, 1, 2}));
    ASSERT_TRUE(k.defaultValue.has_value());
    EXPECT_EQ(k.defaultValue->integer, 1);
}

TEST(TlbcTest, AcceptedForms) {
    // Forms that are easy to get wrong: hex ids that are negative numbers, "(void)", ids given
    // automatically, enumeration values that continue from the previous one, a setter sharing
    // its getter's id, and a class whose first interface becomes its default.
    auto result =
        Compile(std::string(kHead) +
                "[uuid(11111111-2222-3333-4444-555555555556), dual]\n"
                "interface I : IDispatch {\n"
                "  [id(0xFFFFFFFC)] HRESULT NewEnum([out, retval] IUnknown** r);\n"
                "  HRESULT Nothing(void);\n"
                "  [propget] HRESULT P([out, retval] LONG* r);\n"
                "  [id(0x60020002), propput] HRESULT P([in] LONG v);\n"
                "  HRESULT Q([in, optional] VARIANT v, [in, defaultvalue(-5)] VARIANT w);\n"
                "};\n"
                "[uuid(11111111-2222-3333-4444-555555555557)] coclass C { interface I; };\n"
                "enum E { A = -3, B, C = 10, D };\n"
                "};\n");
    ASSERT_TRUE(std::holds_alternative<tl::Library>(result))
        << std::get<std::vector<std::string>>(result).front();
    const tl::Library& lib = std::get<tl::Library>(result);
    const auto& f = lib.types[0].functions;
    EXPECT_EQ(f[0].dispid, -4);
    EXPECT_EQ(f[0].params[0].type, (tl::TypeRef{VT_UNKNOWN, 1, tl::kNoType}));
    EXPECT_TRUE(f[1].params.empty());
    EXPECT_EQ(f[1].dispid, 0x60020001);
    EXPECT_EQ(f[2].dispid, 0x60020002);
    EXPECT_EQ(f[3].dispid, 0x60020002);
    EXPECT_EQ(f[3].invkind, INVOKE_PROPERTYPUT);
    EXPECT_EQ(f[4].params[0].flags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
    EXPECT_EQ(f[4].params[1].defaultValue->vt, VT_I4);
    EXPECT_EQ(f[4].params[1].defaultValue->integer, -5);
    EXPECT_EQ(lib.types[1].implemented[0].flags, static_cast<std::uint32_t>(IMPLTYPEFLAG_FDEFAULT));
    const auto& m = lib.types[2].members;
    EXPECT_EQ(m[0].value, -3);
    EXPECT_EQ(m[1].value, -2);
    EXPECT_EQ(m[2].value, 10);
    EXPECT_EQ(m[3].value, 11);
}

struct ToolRun {
    int status;
    std::string errors;
};

ToolRun RunTlbc(const std::string& arguments, const TempFolder& dir) {
    std::string command = std::string(TLBC) + " " + arguments + " 2>" + (dir / "stderr");
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir / "stderr")};
}

TEST(TlbcTest, ProgramExitCodesAndMessages) {
    TempFolder dir;
    std::filesystem::path out = dir / "out.cpp";
    ToolRun ok = RunTlbc(
        std::string(EXAMPLE_IDL) + " -o " + out.string() + " --tlb " + (dir / "out.tlb"), dir);
    EXPECT_EQ(ok.status, 0) << ok.errors;
    EXPECT_NE(ReadText(out).find("automation_resource_TYPELIB_1"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "out.tlb"), ReadBytes(EXAMPLE_TLB));

    std::filesystem::path bad = dir / "bad.idl";
    WriteBytes(bad, Bytes{'l', 'i', 'b', 'r', 'a', 'r', 'y', ' ', 'L', '\n', '{', '}', ';'});
    std::filesystem::path kept = dir / "kept.cpp";
    ToolRun refused = RunTlbc(bad.string() + " -o " + kept.string(), dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, bad.string() + ":1:1: error: library L needs a uuid attribute\n");
    EXPECT_FALSE(std::filesystem::exists(kept));  // nothing written for a refused input

    EXPECT_EQ(RunTlbc("", dir).status, 2);
    EXPECT_EQ(RunTlbc((dir / "missing.idl") + " -o " + kept.string(), dir).status, 2);
    EXPECT_EQ(RunTlbc("--bogus", dir).status, 2);
    EXPECT_EQ(RunTlbc("--help >/dev/null", dir).status, 0);
}

}  // namespace
}  // namespace typelib_test
