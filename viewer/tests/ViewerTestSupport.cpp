#include "ViewerTestSupport.h"

#include <sys/stat.h>

#include <automation/automation.h>
#include <corvane/corvane.h>

#include <cstdlib>
#include <optional>

#include "basTestPSAPI.h"
#include "temp_folder.h"

namespace viewer_testing {
namespace {

std::optional<corvane::testing::TempFolder>& RootFolder() {
    static std::optional<corvane::testing::TempFolder> folder;
    return folder;
}

class ViewerEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::string& root = RootFolder().emplace().path();
        for (const char* dir : {"/home", "/data", "/runtime"})
            ASSERT_EQ(mkdir((root + dir).c_str(), 0700), 0);
        setenv("AUTOMATION_REGISTRY", (root + "/registry").c_str(), 1);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        forms::App::SetEXEName(QStringLiteral("Test"));
        forms::App::SetTitle(basTestPSAPI::kAppTitle);
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
        RootFolder().reset();
    }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ViewerEnvironment);

std::u16string ServerKey() {
    OLECHAR clsid[39] = {};
    StringFromGUID2(CLSID_OLEPerformance, clsid, 39);
    return std::u16string(u"CLSID\\") + clsid + u"\\InprocServer32";
}

}  // namespace

const std::string& TempRoot() {
    return RootFolder()->path();
}

void RegisterServer(const std::string& modulePath) {
    std::u16string path(modulePath.begin(), modulePath.end());  // build paths are ASCII
    std::u16string key = ServerKey();
    ASSERT_EQ(RegStoreSetValue(key.c_str(), nullptr, path.c_str()), S_OK);
    ASSERT_EQ(RegStoreSetValue(key.c_str(), u"ThreadingModel", u"Apartment"), S_OK);
}

FakeLibrary& Fake() {
    static std::optional<FakeLibrary> fake;
    if (!fake) {
        fake.emplace(FAKE_CORVANE_PATH);
        RegisterServer(fake->Path());
    }
    return *fake;
}

std::vector<forms::MessageBoxRequest>& Messages() {
    return forms::testing::Messages().shown;
}

std::vector<QString> MessagePrompts() {
    std::vector<QString> prompts;
    for (const auto& m : Messages())
        prompts.push_back(m.prompt);
    return prompts;
}

void ViewerTest::SetUp() {
    Messages().clear();
    if (useFake_)
        Fake().Reset();
}

void ViewerTest::TearDown() {
    if (form_ && form_->IsLoaded())
        form_->Unload();
    form_.reset();
    basTestPSAPI::gobjPerformance = nullptr;
    forms::testing::ProcessEvents();
    if (useFake_) {
        EXPECT_EQ(Fake().LiveObjects(), 0) << "a library object was not released";
    }
}

frmTestPSAPI& ViewerTest::ShowMainForm() {
    form_ = std::make_unique<frmTestPSAPI>();
    form_->Show();
    return *form_;
}

}  // namespace viewer_testing
