// Registering type libraries: the keys RegisterTypeLib writes, their exact removal by
// UnRegisterTypeLib, and the version LoadRegTypeLib picks.
#include <unistd.h>

#include <sstream>

#include "automation/com_ptr.h"
#include "automation/holders.h"
#include "fake_typelib.h"
#include "test_support.h"

namespace activation_test {
namespace {

constexpr GUID kLib = {
    0x6BD5609C, 0x6DA2, 0x43ED, {0xBA, 0x2D, 0xBF, 0xE1, 0x80, 0x37, 0x79, 0x9C}};
constexpr GUID kOtherLib = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0, 0, 0, 0, 0, 1}};
constexpr GUID kDual = {
    0x9F00BC22, 0x3C80, 0x4FDA, {0xBC, 0x36, 0x75, 0x09, 0x62, 0xEF, 0x46, 0x26}};
constexpr GUID kVtable = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kOleAut = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kPureDisp = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kClass = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
constexpr GUID kEnum = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};

const std::string L = "{6BD5609C-6DA2-43ED-BA2D-BFE18037799C}";
const std::string D = "{9F00BC22-3C80-4FDA-BC36-750962EF4626}";
const std::string O = "{A0000000-0000-0000-0000-000000000002}";
const std::string P = "{A0000000-0000-0000-0000-000000000003}";
const std::string kPSOA = "{00020424-0000-0000-C000-000000000046}";
const std::string kPSDispatch = "{00020420-0000-0000-C000-000000000046}";

automation::ComPtr<FakeTypeLib> Library(const GUID& libid = kLib, WORD major = 11, WORD minor = 0) {
    TLIBATTR attr{libid, 0x409, SYS_WIN64, major, minor, LIBFLAG_FHASDISKIMAGE};
    return FakeTypeLib::Create(
        attr, u"Corvane", u"Use PSAPI functions to emulate ToolHelp32",
        {{kDual, TKIND_DISPATCH, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, u"ObjectData"},
         {kDual, TKIND_INTERFACE, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION, u"ObjectData"},
         {kVtable, TKIND_INTERFACE, 0, u"IPlain"},
         {kOleAut, TKIND_INTERFACE, TYPEFLAG_FOLEAUTOMATION, u"IAutomation"},
         {kPureDisp, TKIND_DISPATCH, TYPEFLAG_FHIDDEN, u"DEvents"},
         {kClass, TKIND_COCLASS, TYPEFLAG_FCANCREATE, u"OLEPerformance"},
         {kEnum, TKIND_ENUM, 0, u"DetailType"}});
}

std::string Value(const std::string& key, const std::string& name = "") {
    automation::Bstr value;
    const std::u16string k = Utf16(key), n = Utf16(name);
    if (RegStoreGetValue(k.c_str(), n.c_str(), value.put()) != S_OK)
        return "<missing>";
    return Utf8(value.view());
}

std::vector<std::string> Keys(const std::string& file) {
    std::vector<std::string> keys;
    std::istringstream text(ReadFile(file));
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("key "))
            keys.push_back(line.substr(4));
    return keys;
}

std::string Q(std::string key) {  // a key as the store file quotes it
    std::string out = "\"";
    for (char c : key)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "\"";
}

class TypeLibRegistration : public StoreTest {};

TEST_F(TypeLibRegistration, WritesTheLibraryAndItsAutomationInterfacesOnly) {
    ASSERT_EQ(RegisterTypeLib(Library().get(), u"/opt/corvane/Corvane.so", u"/opt/corvane/help"),
              S_OK);
    const std::string v = "TypeLib\\" + L + "\\b.0";
    EXPECT_EQ(Keys(StoreFile()),
              (std::vector<std::string>{
                  Q("Interface\\" + D), Q("Interface\\" + D + "\\ProxyStubClsid32"),
                  Q("Interface\\" + D + "\\TypeLib"), Q("Interface\\" + O),
                  Q("Interface\\" + O + "\\ProxyStubClsid32"), Q("Interface\\" + O + "\\TypeLib"),
                  Q("Interface\\" + P), Q("Interface\\" + P + "\\ProxyStubClsid32"),
                  Q("Interface\\" + P + "\\TypeLib"), Q(v), Q(v + "\\0\\win64"), Q(v + "\\FLAGS"),
                  Q(v + "\\HELPDIR")}));
    EXPECT_EQ(Value(v), "Use PSAPI functions to emulate ToolHelp32");
    EXPECT_EQ(Value(v + "\\FLAGS"), "8");
    EXPECT_EQ(Value(v + "\\HELPDIR"), "/opt/corvane/help");
    EXPECT_EQ(Value(v + "\\0\\win64"), "/opt/corvane/Corvane.so");
    EXPECT_EQ(Value("Interface\\" + D), "ObjectData");
    EXPECT_EQ(Value("Interface\\" + D + "\\ProxyStubClsid32"), kPSOA);
    EXPECT_EQ(Value("Interface\\" + D + "\\TypeLib"), L);
    EXPECT_EQ(Value("Interface\\" + D + "\\TypeLib", "Version"), "b.0");
    EXPECT_EQ(Value("Interface\\" + O + "\\ProxyStubClsid32"), kPSOA);
    EXPECT_EQ(Value("Interface\\" + P), "DEvents");
    EXPECT_EQ(Value("Interface\\" + P + "\\ProxyStubClsid32"), kPSDispatch);

    // Without a help folder, the library's own folder is the help folder.
    ASSERT_EQ(RegisterTypeLib(Library().get(), u"/opt/corvane/Corvane.so", nullptr), S_OK);
    EXPECT_EQ(Value(v + "\\HELPDIR"), "/opt/corvane");
}

TEST_F(TypeLibRegistration, UnregisterRemovesExactlyWhatRegisterWrote) {
    SetStoreValue("CLSID\\{A0000000-0000-0000-0000-000000000004}", "", "OLEPerformance");
    SetStoreValue("TypeLib\\" + L + "\\1.0", "", "an older version stays");
    SetStoreValue("Interface\\{B0000000-0000-0000-0000-000000000001}\\TypeLib", "", L);
    SetStoreValue("Interface\\{B0000000-0000-0000-0000-000000000001}\\TypeLib", "Version", "1.0");
    const std::string before = ReadFile(StoreFile());

    ASSERT_EQ(RegisterTypeLib(Library().get(), u"/opt/corvane/Corvane.so", nullptr), S_OK);
    EXPECT_NE(ReadFile(StoreFile()), before);
    // The registered file does not exist: the interfaces are found by their keys' back links.
    EXPECT_EQ(UnRegisterTypeLib(kLib, 11, 0, 0x409, SYS_WIN64), S_OK);
    EXPECT_EQ(ReadFile(StoreFile()), before);

    EXPECT_EQ(UnRegisterTypeLib(kLib, 11, 0, 0, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
    const ErrorRecord error = TakeErrorInfo();
    EXPECT_EQ(error.source, "automation");
    EXPECT_EQ(error.description, "The type library " + L + " version b.0 is not registered");
    EXPECT_EQ(UnRegisterTypeLib(kLib, 11, 0, 0, static_cast<SYSKIND>(9)), E_INVALIDARG);
}

TEST_F(TypeLibRegistration, UnregisterLeavesWhatOthersClaimed) {
    ASSERT_EQ(RegisterTypeLib(Library().get(), u"/opt/a/A.so", nullptr), S_OK);
    // Another library registered later describes the same interface: the key is now its own.
    ASSERT_EQ(RegisterTypeLib(Library(kOtherLib, 1, 0).get(), u"/opt/b/B.so", nullptr), S_OK);
    // A second kind of system registered for the same version keeps the version key.
    SetStoreValue("TypeLib\\" + L + "\\b.0\\0\\win32", "", "/opt/a/A32.so");

    EXPECT_EQ(UnRegisterTypeLib(kLib, 11, 0, 0, SYS_WIN64), S_OK);
    EXPECT_EQ(Value("TypeLib\\" + L + "\\b.0\\0\\win32"), "/opt/a/A32.so");
    EXPECT_EQ(Value("TypeLib\\" + L + "\\b.0\\0\\win64"), "<missing>");
    EXPECT_EQ(UnRegisterTypeLib(kLib, 11, 0, 0, SYS_WIN32), S_OK);
    EXPECT_EQ(Value("TypeLib\\" + L + "\\b.0"), "<missing>");
    EXPECT_EQ(Value("Interface\\" + D + "\\TypeLib"), "{11111111-2222-3333-4444-000000000001}");

    EXPECT_EQ(UnRegisterTypeLib(kOtherLib, 1, 0, 0, SYS_WIN64), S_OK);
    EXPECT_EQ(Keys(StoreFile()), std::vector<std::string>{});
}

TEST_F(TypeLibRegistration, BadArgumentsAreRefused) {
    EXPECT_EQ(RegisterTypeLib(nullptr, u"/opt/x.so", nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(Library().get(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(Library().get(), u"relative/x.so", nullptr), E_INVALIDARG);
    EXPECT_EQ(TakeErrorInfo().description, "The path of the type library must be absolute");
    EXPECT_EQ(LoadRegTypeLib(kLib, 11, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(access(StoreFile().c_str(), F_OK), -1);
}

TEST_F(TypeLibRegistration, LoadRegisteredPicksTheExactOrTheHighestLaterMinorVersion) {
    const std::string base = "TypeLib\\" + L + "\\";
    SetStoreValue(base + "1.0\\0\\win64", "", dir_ / "v1.0");
    SetStoreValue(base + "1.2\\0\\win64", "", dir_ / "v1.2");
    SetStoreValue(base + "1.a\\0\\win64", "", dir_ / "v1.10");
    SetStoreValue(base + "1.5\\409\\win64", "", dir_ / "v1.5");
    SetStoreValue(base + "2.0\\0\\win64", "", dir_ / "v2.0");
    SetStoreValue(base + "3.0\\0\\win32", "", dir_ / "v3.0-32");
    SetStoreValue(base + "junk\\0\\win64", "", dir_ / "junk");
    struct Case {
        WORD major, minor;
        LCID lcid;
        HRESULT hr;
        std::string message;
    };
    // The files do not exist, so the message names the one that was chosen.
    const auto missing = [&](const std::string& name) {
        return "The type library \"" + (dir_ / name) + "\" was not found";
    };
    const Case cases[] = {
        {1, 0, 0, TYPE_E_CANTLOADLIBRARY, missing("v1.0")},
        {1, 1, 0, TYPE_E_CANTLOADLIBRARY, missing("v1.10")},
        {1, 2, 0x409, TYPE_E_CANTLOADLIBRARY, missing("v1.2")},  // falls back to the neutral locale
        {1, 5, 0x409, TYPE_E_CANTLOADLIBRARY, missing("v1.5")},
        {1, 5, 0, TYPE_E_LIBNOTREGISTERED,
         "The type library " + L + " version 1.5 is registered without a file for this system"},
        {1, 11, 0, TYPE_E_LIBNOTREGISTERED,
         "The type library " + L + " version 1.b is not registered"},
        {3, 0, 0, TYPE_E_LIBNOTREGISTERED,
         "The type library " + L + " version 3.0 is registered without a file for this system"},
        {4, 0, 0, TYPE_E_LIBNOTREGISTERED,
         "The type library " + L + " version 4.0 is not registered"},
    };
    for (const Case& c : cases) {
        automation::ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(kLib, c.major, c.minor, c.lcid, lib.put()), c.hr)
            << c.major << "." << c.minor;
        EXPECT_EQ(lib.get(), nullptr);
        const ErrorRecord error = TakeErrorInfo();
        EXPECT_EQ(error.source, "automation");
        EXPECT_EQ(error.description, c.message);
    }
}

}  // namespace
}  // namespace activation_test
