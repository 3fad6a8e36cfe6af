#include "test_support.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "automation/com_ptr.h"
#include "automation/holders.h"
#include "automation/utf.h"

namespace activation_test {

void StoreTest::SetUp() {
    MakeDir(dir_ / "store");
    MakeDir(dir_ / "home");
    setenv("AUTOMATION_REGISTRY", StoreFile().c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "home/xdg").c_str(), 1);
    setenv("AUTOMATION_MACHINE_REGISTRY", MachineStoreFile().c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    SetErrorInfo(0, nullptr);
}

void StoreTest::TearDown() {
    AutomationSetRegistrationStore(AUTOMATION_STORE_USER);
    SetErrorInfo(0, nullptr);
    CoUninitialize();
}

ErrorRecord TakeErrorInfo() {
    ErrorRecord record;
    automation::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return record;
    record.present = true;
    automation::Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    record.source = Utf8(source.view());
    record.description = Utf8(description.view());
    return record;
}

std::string Utf8(std::u16string_view text) {
    return automation::Utf16ToUtf8Strict(text).value_or("<unpaired surrogate>");
}

std::u16string Utf16(std::string_view text) {
    return automation::Utf8ToUtf16(text);
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    if (chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path);
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    WriteFile(to, ReadFile(from), mode);
}

void MakeDir(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        throw std::runtime_error("mkdir " + path);
    // mkdir applies the umask; the tests want exactly the mode they ask for.
    if (chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("chmod " + path);
}

bool IsMapped(const std::string& path) {
    char real[PATH_MAX];
    const std::string name = realpath(path.c_str(), real) ? std::string(real) : path;
    std::istringstream maps(ReadFile("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.compare(slash, std::string::npos, name) == 0)
            return true;
    }
    return false;
}

void SetStoreValue(const std::string& key, const std::string& name, const std::string& data) {
    const std::u16string k = Utf16(key), n = Utf16(name), d = Utf16(data);
    ASSERT_EQ(RegStoreSetValue(k.c_str(), n.c_str(), d.c_str()), S_OK) << key;
}

void RegisterServer(const std::string& clsid, const std::string& modulePath) {
    SetStoreValue("CLSID\\" + clsid + "\\InprocServer32", "", modulePath);
    SetStoreValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
}

}  // namespace activation_test
