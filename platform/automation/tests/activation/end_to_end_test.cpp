// The whole road of an in-process server: registered by the real regsvr into a temporary
// store, found by its programmatic identifier, called early and late bound, failing one call
// with error information that both kinds of caller read alike, unloaded once its last object
// goes, and unregistered so that the store is as it was.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "automation/com_ptr.h"
#include "automation/holders.h"
#include "probe.h"
#include "test_support.h"

namespace activation_test {
namespace {

using automation::Bstr;
using automation::ComPtr;

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

std::string Value(const std::string& key, const std::string& name = "") {
    Bstr value;
    const std::u16string k = Utf16(key), n = Utf16(name);
    if (RegStoreGetValue(k.c_str(), n.c_str(), value.put()) != S_OK)
        return "<missing>";
    return Utf8(value.view());
}

class EndToEnd : public StoreTest {};

TEST_F(EndToEnd, RegisterCreateCallFailUnloadUnregister) {
    const std::string server = RealPath(PROBE_SERVER);
    SetStoreValue("Unrelated\\Key", "", "stays as it is");
    const std::string before = ReadFile(StoreFile());

    // Registered by the real tool.
    ProgramResult r = RunProgram(REGSVR, {PROBE_SERVER});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "regsvr: DllRegisterServer in '" + server + "' succeeded.\n");
    const std::string clsid = "{5D3E8A61-0B47-4C2E-9F15-7A6C2B9E4D03}";
    const std::string libid = "{5D3E8A61-0B47-4C2E-9F15-7A6C2B9E4D01}";
    const std::string iid = "{5D3E8A61-0B47-4C2E-9F15-7A6C2B9E4D02}";
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\InprocServer32"), server);
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value("CLSID\\" + clsid + "\\TypeLib"), libid);
    EXPECT_EQ(Value("ActivationTest.Probe\\CurVer"), "ActivationTest.Probe.1");
    EXPECT_EQ(Value("TypeLib\\" + libid + "\\1.a"), "Activation test server");
    EXPECT_EQ(Value("TypeLib\\" + libid + "\\1.a\\0\\win64"), server);
    EXPECT_EQ(Value("Interface\\" + iid), "IProbe");
    EXPECT_EQ(Value("Interface\\" + iid + "\\TypeLib", "Version"), "1.a");

    // Found by its programmatic identifier and created in process.
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID(u"ActivationTest.Probe", &found), S_OK);
    EXPECT_EQ(found, CLSID_Probe);
    EXPECT_FALSE(IsMapped(server));
    ComPtr<IProbe> probe;
    ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe, probe.put_void()),
              S_OK)
        << TakeErrorInfo().description;
    EXPECT_TRUE(IsMapped(server));

    // Early bound.
    LONG sum = 0;
    EXPECT_EQ(probe->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    LONG value = 21;
    EXPECT_EQ(probe->Twice(&value), S_OK);
    EXPECT_EQ(value, 42);

    // Late bound: names in any case, a left-out optional argument, a by-reference one.
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(probe.As(dispatch), S_OK);
    std::u16string names[] = {u"add", u"TWICE", u"Fail"};
    DISPID ids[3];
    for (int i = 0; i < 3; ++i) {
        LPOLESTR name = names[i].data();
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &ids[i]), S_OK);
    }
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 3);

    VARIANT a;
    a.vt = VT_I4;
    a.lVal = 7;
    DISPPARAMS onlyA{&a, nullptr, 1, 0};
    automation::Variant result;
    EXPECT_EQ(dispatch->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &onlyA, result.put(), nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(result.vt(), VT_I4);
    EXPECT_EQ(result->lVal, 17) << "b takes its default, 10";

    LONG byRef = 50;
    VARIANT ref;
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &byRef;
    DISPPARAMS refArg{&ref, nullptr, 1, 0};
    EXPECT_EQ(
        dispatch->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &refArg, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(byRef, 100);

    // One failing call: both kinds of caller read the same code, source and description.
    Bstr reason(u"disk on fire");
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(probe->Fail(reason.get()), PROBE_E_FAILED);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(probe.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IProbe), S_OK);
    const ErrorRecord early = TakeErrorInfo();
    EXPECT_EQ(early.source, "ActivationTest.Probe");
    EXPECT_EQ(early.description, "Probe failed: disk on fire");

    VARIANT why;
    why.vt = VT_BSTR;
    why.bstrVal = reason.get();
    DISPPARAMS failArgs{&why, nullptr, 1, 0};
    EXCEPINFO exception{};
    EXPECT_EQ(dispatch->Invoke(ids[2], IID_NULL, 0, DISPATCH_METHOD, &failArgs, nullptr, &exception,
                               nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, PROBE_E_FAILED);
    EXPECT_EQ(Utf8(Bstr::Adopt(exception.bstrSource).view()), early.source);
    EXPECT_EQ(Utf8(Bstr::Adopt(exception.bstrDescription).view()), early.description);
    SysFreeString(exception.bstrHelpFile);

    // The registered type library loads by its identifier and describes the interface.
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_ActivationProbe, 1, 10, 0, lib.put()), S_OK);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IProbe, info.put()), S_OK);
    info = nullptr;
    lib = nullptr;

    // Unloaded once its last object is released.
    support = nullptr;
    dispatch = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(server)) << "an object is still alive";
    probe = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(server));

    // Unregistered by the real tool: the store is as it was.
    r = RunProgram(REGSVR, {"-u", PROBE_SERVER});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "regsvr: DllUnregisterServer in '" + server + "' succeeded.\n");
    EXPECT_EQ(ReadFile(StoreFile()), before);
    EXPECT_EQ(CLSIDFromProgID(u"ActivationTest.Probe", &found), CO_E_CLASSSTRING);
}

// regsvr --machine writes the machine store alone, which every lookup then reads; -u takes
// back exactly what it wrote.
TEST_F(EndToEnd, MachineRegistrationIsFoundByLookupsAndUndoneByUnregistering) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root writes the machine store";
    const std::string server = RealPath(PROBE_SERVER);
    ProgramResult r = RunProgram(REGSVR, {"--machine", PROBE_SERVER});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "regsvr: DllRegisterServer in '" + server + "' succeeded (machine store \"" +
                         MachineStoreFile() + "\").\n");
    EXPECT_EQ(access(StoreFile().c_str(), F_OK), -1) << "the user's store is not written";
    EXPECT_NE(ReadFile(MachineStoreFile()).find(server), std::string::npos);

    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID(u"ActivationTest.Probe", &found), S_OK);
    EXPECT_EQ(found, CLSID_Probe);
    {
        ComPtr<IUnknown> probe;
        ASSERT_EQ(CoCreateInstance(CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   probe.put_void()),
                  S_OK);
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(LIBID_ActivationProbe, kProbeMajor, kProbeMinor, 0, lib.put()),
                  S_OK);
    }
    CoFreeUnusedLibraries();

    r = RunProgram(REGSVR, {"--machine", "-u", PROBE_SERVER});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(MachineStoreFile()), "automation-registry 1\nend 0\n");
    EXPECT_EQ(CLSIDFromProgID(u"ActivationTest.Probe", &found), CO_E_CLASSSTRING);
}

TEST_F(EndToEnd, MachineRegistrationIsRefusedToOtherUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "shown by root dropping to another user";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv to drop root";
    const std::vector<std::string> drop = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                           REGSVR};
    if (RunProgram("/usr/bin/setpriv", {drop[0], drop[1], drop[2], REGSVR, "--help"}).exitCode != 0)
        GTEST_SKIP() << "regsvr cannot run as another user from this build folder";
    std::vector<std::string> args = drop;
    args.insert(args.end(), {"--machine", PROBE_SERVER});
    const ProgramResult r = RunProgram("/usr/bin/setpriv", args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "regsvr: --machine writes the machine store \"" + MachineStoreFile() +
                         "\", which only root may change (you are user 65534); without "
                         "--machine, regsvr writes your own store\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(access(MachineStoreFile().c_str(), F_OK), -1);
}

TEST_F(EndToEnd, FailingRegistrationExitsWithStatus1AndTheServersMessage) {
    ProgramResult r = RunProgram(REGSVR, {FAILING_SERVER});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "regsvr: DllRegisterServer failed: 0x80040201 the class cannot be registered here\n");
    EXPECT_EQ(r.out, "");
    // Without error information, the code's standard meaning.
    r = RunProgram(REGSVR, {"-u", FAILING_SERVER});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "regsvr: DllUnregisterServer failed: 0x80040200 The type library could not be "
              "registered.\n");
}

TEST_F(EndToEnd, RegistrationIntoAnUntrustedStoreFailsWithTheStoresMessage) {
    SetStoreValue("K", "", "v");
    ASSERT_EQ(chmod(StoreFile().c_str(), 0666), 0);
    const ProgramResult r = RunProgram(REGSVR, {PROBE_SERVER});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "regsvr: DllRegisterServer failed: 0x80040200 The registration store \"" +
                         StoreFile() +
                         "\" is not trusted: it can be written by group or others (mode 0666)\n");
}

}  // namespace
}  // namespace activation_test
