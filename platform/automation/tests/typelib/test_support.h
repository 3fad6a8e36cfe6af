// Helpers of the type-library tests: files of bytes, LoadTypeLib by an 8-bit path, and RAII for
// the records an ITypeInfo hands out; temporary folders come from the suites' kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/com_ptr.h"
#include "automation/holders.h"
#include "temp_folder.h"

namespace typelib_test {

using automation::ComPtr;
using Bytes = std::vector<std::uint8_t>;
using corvane::testing::TempFolder;

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::u16string Wide(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

inline HRESULT Load(const std::filesystem::path& path, ComPtr<ITypeLib>& lib) {
    return LoadTypeLib(Wide(path.string()).c_str(), lib.put());
}

inline std::u16string Text(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

class TypeAttr {
  public:
    explicit TypeAttr(ITypeInfo* info) : info_(info) { EXPECT_EQ(info->GetTypeAttr(&attr_), S_OK); }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    ~TypeAttr() {
        if (attr_)
            info_->ReleaseTypeAttr(attr_);
    }
    const TYPEATTR* operator->() const { return attr_; }

  private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

class FuncDesc {
  public:
    FuncDesc(ITypeInfo* info, UINT index) : info_(info) {
        EXPECT_EQ(info->GetFuncDesc(index, &desc_), S_OK);
    }
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    ~FuncDesc() {
        if (desc_)
            info_->ReleaseFuncDesc(desc_);
    }
    const FUNCDESC* operator->() const { return desc_; }
    const FUNCDESC& operator*() const { return *desc_; }

  private:
    ITypeInfo* info_;
    FUNCDESC* desc_ = nullptr;
};

class VarDesc {
  public:
    VarDesc(ITypeInfo* info, UINT index) : info_(info) {
        EXPECT_EQ(info->GetVarDesc(index, &desc_), S_OK);
    }
    VarDesc(const VarDesc&) = delete;
    VarDesc& operator=(const VarDesc&) = delete;
    ~VarDesc() {
        if (desc_)
            info_->ReleaseVarDesc(desc_);
    }
    const VARDESC* operator->() const { return desc_; }

  private:
    ITypeInfo* info_;
    VARDESC* desc_ = nullptr;
};

}  // namespace typelib_test
