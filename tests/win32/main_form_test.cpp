// The Win32 main window, headless under wine: its creation, shape and hit test, the session's
// states, the device notices and a plug-in on the simulated bus, against the real window, the
// real session and the real driver library; and the whole road of a pedometer to the host's
// podservice program.

#include "win32/main_form.h"
// windows.h (through main_form.h) first: dbt.h and commctrl.h rely on its types.
#include <commctrl.h>
#include <dbt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/appstrings.h"
#include "core/configuration.h"
#include "core/logfile.h"
#include "platform/clock.h"
#include "platform/locale_format.h"
#include "platform/message_box.h"
#include "platform/shell_services.h"
#include "platform/text_windows.h"
#include "sim/pedometer.h"
#include "sim/simulator_directory.h"
#include "tests/support/closed_port.h"
#include "tests/support/device_test_support.h"
#include "tests/support/podservice_program.h"
#include "tests/support/temp_home.h"

namespace {

using testing::HasSubstr;
using testing_support::TempFolder;
using testing_support::TempHome;
using win32::TMainForm;

// The simulated bus for the whole program, set before the first device object loads the
// library: the tests then see our virtual devices only, never wine's own.
class SimulatedBus : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_.emplace();
        ::SetEnvironmentVariableA("RMDLL_SIMULATOR", folder_->Root().c_str());
        setenv("RMDLL_SIMULATOR", folder_->Root().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }
    static std::string Root() { return folder_->Root(); }

  private:
    static inline std::optional<TempFolder> folder_;
};
[[maybe_unused]] const auto* const kBus = ::testing::AddGlobalTestEnvironment(new SimulatedBus);

bool Visible(HWND Control) {
    return (::GetWindowLongW(Control, GWL_STYLE) & WS_VISIBLE) != 0;
}
bool Enabled(HWND Control) {
    return ::IsWindowEnabled(Control) != FALSE;
}
std::string TextOf(HWND Control) {
    wchar_t text[512] = {};
    ::GetWindowTextW(Control, text, 512);
    return platform::Utf8Text(text);
}
bool MenuEnabled(HMENU Menu, UINT Id) {
    return (::GetMenuState(Menu, Id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}
int Progress(HWND Bar) {
    return static_cast<int>(::SendMessageW(Bar, PBM_GETPOS, 0, 0));
}

// What the window shows at the moment a box opens: the error dialog's box comes in the middle
// of the plug-in sequence, with the window in the state that sequence reached.
class SnapshotBoxes final : public platform::MessageBoxes {
  public:
    explicit SnapshotBoxes(TMainForm& Form) : form_(Form) {
        previous_ = platform::InstallMessageBoxes(this);
    }
    ~SnapshotBoxes() override { platform::InstallMessageBoxes(previous_); }
    platform::MessageResult Show(const platform::MessageBoxRequest& Request) override {
        captions.push_back(Request.caption);
        windowShown.push_back(::IsWindowVisible(form_.Handle()) != FALSE);
        connectingShown.push_back(Visible(form_.pnlConnecting));
        trayImage.push_back(form_.TrayImage());
        return platform::FirstButtonOf(Request.buttons);
    }
    std::vector<std::string> captions;
    std::vector<bool> windowShown, connectingShown;
    std::vector<int> trayImage;

  private:
    TMainForm& form_;
    platform::MessageBoxes* previous_;
};

class Win32WindowTest : public ::testing::Test {
  protected:
    Win32WindowTest() {
        platform::InstallClock(&clock_);
        platform::OverrideDateTimeFormat(platform::DateTimeFormat{"dd/MM/yyyy", "/", ":"});
        // Nothing listens there: a service call fails at once with a refused connection.
        testing_support::WriteFile(home_.IniPlaces().UserFolderFile,
                                   "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                                       std::to_string(testing_support::ClosedPort()) + "\n"
                                   "[Program Settings]\nWelomeMsg=0\n");
    }
    void SetUp() override {
        if (!WindowsCanBeMade()) {
            FAIL() << "wine has no display here: no window of any class can be made "
                      "(the null graphics driver lets them be made headless)";
        }
        form_ = std::make_unique<TMainForm>(::GetModuleHandleW(nullptr));
        form_->FormCreate();
    }
    void TearDown() override { form_.reset(); }

    // Whether the environment lets any window be made: a system class, none of ours.
    static bool WindowsCanBeMade() {
        HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
        if (probe == nullptr) {
            return false;
        }
        ::DestroyWindow(probe);
        return true;
    }
    ~Win32WindowTest() override {
        platform::OverrideDateTimeFormat(std::nullopt);
        platform::InstallClock(nullptr);
        DBG_LVL = 2;
    }

    // A WM_DEVICECHANGE as the system sends it, with the interface path in dbcc_name. Sent, not
    // posted: the structure crosses only with a send.
    LRESULT Notice(WPARAM Event, const std::wstring& Path,
                   DWORD DeviceType = DBT_DEVTYP_DEVICEINTERFACE) {
        std::vector<unsigned char> storage(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) +
                                           Path.size() * sizeof(wchar_t));
        auto* notice = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
        notice->dbcc_size = static_cast<DWORD>(storage.size());
        notice->dbcc_devicetype = DeviceType;
        std::copy(Path.begin(), Path.end(), notice->dbcc_name);
        DWORD_PTR result = 0;
        EXPECT_NE(
            ::SendMessageTimeoutW(form_->Handle(), WM_DEVICECHANGE, Event,
                                  reinterpret_cast<LPARAM>(notice), SMTO_BLOCK, 5000, &result),
            0);
        return static_cast<LRESULT>(result);
    }

    TempHome home_;
    platform::FixedClock clock_{{2010, 12, 22, 23, 59, 30}};
    platform::ScriptedMessageBoxes boxes_;
    platform::RecordingShellServices shell_;
    std::unique_ptr<TMainForm> form_;
};

constexpr wchar_t kRm270Path[] =
    L"\\\\?\\HID#VID_0FDE&PID_010D&COL01#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST_F(Win32WindowTest, IsCreatedHiddenCentredAndCutToItsPicture) {
    EXPECT_FALSE(::IsWindowVisible(form_->Handle()));
    EXPECT_EQ(
        ::GetWindowLongW(form_->Handle(), GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME),
        WS_POPUP);
    RECT client{};
    ::GetClientRect(form_->Handle(), &client);
    EXPECT_EQ(client.right, 510);
    EXPECT_EQ(client.bottom, 314);
    RECT window{}, work{};
    ::GetWindowRect(form_->Handle(), &window);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(std::abs((window.left + window.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((window.top + window.bottom) - (work.top + work.bottom)), 1);

    // The region of the 497 x 299 picture: its black corners and all beyond it are cut off.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(::GetWindowRgn(form_->Handle(), region), COMPLEXREGION);
    EXPECT_FALSE(::PtInRegion(region, 0, 0));
    EXPECT_FALSE(::PtInRegion(region, 496, 298));
    EXPECT_FALSE(::PtInRegion(region, 2, 297));
    EXPECT_FALSE(::PtInRegion(region, 505, 150));  // beyond the picture, inside the client area
    EXPECT_TRUE(::PtInRegion(region, 248, 30));    // the header band
    EXPECT_TRUE(::PtInRegion(region, 248, 150));
    EXPECT_TRUE(::PtInRegion(region, 0, 150));  // the left edge, between the rounded corners
    ::DeleteObject(region);

    // Texts of Init in place, the tray idle, the device commands off.
    EXPECT_EQ(TextOf(form_->btnDownload), "Envoyer");
    EXPECT_EQ(TextOf(form_->btnClose), "X");
    EXPECT_FALSE(Enabled(form_->btnClose));
    EXPECT_EQ(form_->TrayImage(), 1);
    EXPECT_FALSE(MenuEnabled(form_->Support1, win32::idSerialNumber));
    EXPECT_TRUE(MenuEnabled(form_->Support1, win32::idConnectionTest));
    EXPECT_EQ(::SendMessageW(form_->txtPassword, EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_EQ(::SendMessageW(form_->ProgressBar, PBM_GETRANGE, FALSE, 0), 3);
}

// The system asks the window under the mouse; each part answers for itself.
TEST_F(Win32WindowTest, DragsByItsOwnSurfaceOnly) {
    const auto at = [this](HWND Control, int X, int Y) {
        POINT point{X, Y};
        ::ClientToScreen(Control, &point);
        return ::SendMessageW(Control, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    };
    EXPECT_EQ(at(form_->Handle(), 248, 30), HTCAPTION);           // the header band
    EXPECT_EQ(at(form_->imgBackground, 248, 30), HTTRANSPARENT);  // passes on to the window
    EXPECT_EQ(at(form_->lblcopyright, 5, 5), HTTRANSPARENT);
    EXPECT_EQ(at(form_->btnDownload, 5, 5), HTCLIENT);
    EXPECT_EQ(at(form_->btnClose, 5, 5), HTCLIENT);
    EXPECT_EQ(at(form_->pnlConnecting, 300, 5), HTCLIENT);  // panels keep their clicks
    EXPECT_EQ(at(form_->txtUserName, 5, 5), HTCLIENT);
}

// What a state shows of the components the states switch.
struct Expected {
    HWND TMainForm::*panel;
    HWND TMainForm::*button;  // nullptr: no action button shows
    const char* processing = nullptr;
    const char* downloadInfo = nullptr;  // nullptr: hidden in the upload panel
    bool downloadEnabled = true;
    bool cableShown = false;
    bool completeShown = false;
    int progress = 0;
    bool closeEnabled = true;
};

TEST_F(Win32WindowTest, EachStateShowsExactlyItsComponents) {
    using S = TSessionState;
    using M = TMainForm;
    const Expected ready{&M::pnlReadyForDownload, &M::btnDownload, "Prêt à envoyer",
                         "Cliquez sur Envoyer pour mettre à jour"};
    struct Case {
        const char* name;
        std::vector<S> steps;  // after the session's Connecting
        Expected expected;
    };
    const Case cases[] = {
        {"Connecting",
         {},
         {&M::pnlConnecting, nullptr, nullptr, nullptr, true, false, false, 0, false}},
        {"Pairing", {S::Pairing}, {&M::pnlPairing, &M::btnRegister}},
        {"Ready to upload", {S::ReadyToUpload}, ready},
        {"Uploading, step 1",
         {S::ReadyToUpload, S::UploadingStep1},
         {&M::pnlReadyForDownload, &M::btnDownload, "Lecture des données",
          "Ne pas déconnecter le câble - Etape 1/2", false, true, false, 1}},
        {"Uploading, step 2",
         {S::ReadyToUpload, S::UploadingStep1, S::UploadingStep2},
         {&M::pnlReadyForDownload, &M::btnDownload, "Envoi des données",
          "Ne pas déconnecter le câble - Etape 2/2", false, true, false, 2}},
        {"Upload complete",
         {S::ReadyToUpload, S::UploadingStep1, S::UploadingStep2, S::UploadComplete},
         {&M::pnlReadyForDownload, &M::btnLogin, "Envoi terminé", nullptr, false, true, true, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm f(::GetModuleHandleW(nullptr));
        f.FormCreate();
        f.Session.ShowConnecting();
        for (S step : c.steps) {
            f.ShowState(step);
        }
        const Expected& e = c.expected;
        for (HWND M::*panel : {&M::pnlConnecting, &M::pnlPairing, &M::pnlReadyForDownload})
            EXPECT_EQ(Visible(f.*panel), panel == e.panel);
        for (HWND M::*button : {&M::btnDownload, &M::btnLogin, &M::btnRegister})
            EXPECT_EQ(Visible(f.*button), button == e.button) << TextOf(f.*button);
        if (e.processing) {
            EXPECT_EQ(TextOf(f.lblProcessing), e.processing);
        }
        if (e.panel == &M::pnlReadyForDownload) {
            EXPECT_EQ(Visible(f.lblDownloadInfo), e.downloadInfo != nullptr);
            if (e.downloadInfo) {
                EXPECT_EQ(TextOf(f.lblDownloadInfo), e.downloadInfo);
            }
        }
        EXPECT_EQ(Enabled(f.btnDownload), e.downloadEnabled);
        EXPECT_EQ(Visible(f.imgDoNotDisconnect), e.cableShown);
        EXPECT_EQ(Visible(f.imgUploadComplete), e.completeShown);
        EXPECT_EQ(Progress(f.ProgressBar), e.progress);
        EXPECT_EQ(Enabled(f.btnClose), e.closeEnabled);
        // What every state of a running session has in common.
        EXPECT_TRUE(::IsWindowVisible(f.Handle()));
        EXPECT_EQ(f.TrayImage(), 0);
        EXPECT_TRUE(MenuEnabled(f.Support1, win32::idSerialNumber));
        EXPECT_TRUE(MenuEnabled(f.Support1, win32::idResetDataFlags));
        EXPECT_EQ(TextOf(f.lblDate), "Date: 22/12/2010");

        // And Idle takes it all back, typed account included.
        ::SetWindowTextW(f.txtUserName, L"zoé");
        ::SendMessageW(f.btnClose, BM_CLICK, 0, 0);
        EXPECT_FALSE(::IsWindowVisible(f.Handle()));
        EXPECT_FALSE(f.Session.PodPluggedIn);
        EXPECT_EQ(f.TrayImage(), 1);
        EXPECT_FALSE(MenuEnabled(f.Support1, win32::idSerialNumber));
        EXPECT_FALSE(Enabled(f.btnClose));
        EXPECT_FALSE(Visible(f.btnLogin));
        EXPECT_FALSE(Visible(f.imgDoNotDisconnect));
        EXPECT_EQ(TextOf(f.txtUserName), "");
    }
}

TEST_F(Win32WindowTest, DeviceNoticesRecordOurPedometersOnly) {
    struct Case {
        const char* name;
        WPARAM event;
        std::wstring path;
        DWORD type;
        bool pluggedAfter;
    };
    const Case cases[] = {
        {"our RM270 arrives", DBT_DEVICEARRIVAL, kRm270Path, DBT_DEVTYP_DEVICEINTERFACE, true},
        {"a foreign device arrives", DBT_DEVICEARRIVAL,
         L"\\\\?\\HID#VID_046D&PID_C52B&MI_00#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         DBT_DEVTYP_DEVICEINTERFACE, false},
        {"a path of another form", DBT_DEVICEARRIVAL, L"\\\\?\\ROOT#SYSTEM#0000",
         DBT_DEVTYP_DEVICEINTERFACE, false},
        {"our KT410, in lower case", DBT_DEVICEARRIVAL,
         L"\\\\?\\hid#vid_0fde&pid_0106#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         DBT_DEVTYP_DEVICEINTERFACE, true},
        {"our RM270 as a volume notice", DBT_DEVICEARRIVAL, kRm270Path, DBT_DEVTYP_VOLUME, false},
        {"our RM270 on a query", DBT_DEVICEQUERYREMOVE, kRm270Path, DBT_DEVTYP_DEVICEINTERFACE,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form_->Session.WM_PodPluggedIn = false;
        Notice(c.event, c.path, c.type);
        EXPECT_EQ(form_->Session.WM_PodPluggedIn, c.pluggedAfter);
    }
    EXPECT_EQ(form_->Session.fsVID, "0fde");
    EXPECT_EQ(form_->Session.fsPID, "106");

    Notice(DBT_DEVICEARRIVAL, kRm270Path);
    EXPECT_TRUE(form_->Session.WM_PodPluggedIn);
    Notice(DBT_DEVICEREMOVECOMPLETE, kRm270Path);
    EXPECT_FALSE(form_->Session.WM_PodPluggedIn);
    EXPECT_EQ(form_->Session.fsVID, "0FDE");
    EXPECT_EQ(form_->Session.fsPID, "10D");
}

// The road of a plug-in: the notice, the tick, the device opened through the real library on
// the simulated bus, the window shown Connecting; then the service, unreachable here, ends it
// in the error dialog and Idle.
TEST_F(Win32WindowTest, PlugInOnTheSimulatedBusReachesConnecting) {
    const sim::SimulatorDirectory bus(SimulatedBus::Root());
    std::string error;
    ASSERT_TRUE(bus.Update(
        "pod1", [](sim::DeviceState&, std::vector<std::string>&) { return true; }, error,
        sim::MakeDevice(sim::Model::RM270, 1)))
        << error;
    SnapshotBoxes boxes(*form_);

    Notice(DBT_DEVICEARRIVAL, kRm270Path);
    ::SendMessageW(form_->Handle(), WM_TIMER, 1, 0);  // the detection tick

    ASSERT_EQ(boxes.captions.size(), 1u);
    EXPECT_EQ(boxes.captions[0], "Gestionnaire Vorbix Erreur: 5001");
    EXPECT_TRUE(boxes.windowShown[0]);
    EXPECT_TRUE(boxes.connectingShown[0]);
    EXPECT_EQ(boxes.trayImage[0], 0);
    EXPECT_EQ(TextOf(form_->lblDate), "Date: 22/12/2010");
    // The error dialog's end: Idle.
    EXPECT_FALSE(::IsWindowVisible(form_->Handle()));
    EXPECT_FALSE(form_->Session.PodPluggedIn);
    EXPECT_EQ(form_->TrayImage(), 1);

    ASSERT_TRUE(bus.Update(
        "pod1",
        [](sim::DeviceState& device, std::vector<std::string>&) {
            device.plugged = false;
            return true;
        },
        error))
        << error;
}

// The window against the host's podservice with one account, and a pedometer plugged by the
// host's podsim on a simulated bus of the test's own.
class Win32ServiceTest : public Win32WindowTest {
  protected:
    static constexpr const char* kSerial = "RM2700000004711";

    Win32ServiceTest() {
        const auto added = podservice_testing::RunPodservice(
            {"add-user", "--db", testing_support::HostPath(Db()), "alice"}, "s3cret\n");
        EXPECT_EQ(added.exitCode, 0) << added.err;
        // Before SetUp makes the window, which reads it.
        testing_support::WriteFile(home_.IniPlaces().UserFolderFile,
                                   "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                                       std::to_string(service_.Port()) +
                                       "\n[Program Settings]\nWelomeMsg=0\n");
    }

    std::string Db() const { return home_.Root() + "/service.db"; }
    nlohmann::json Stored() const {
        const auto shown = podservice_testing::RunPodservice(
            {"show", "--db", testing_support::HostPath(Db()), "--serial", kSerial});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        return nlohmann::json::parse(shown.out);
    }
    // The arrival notice and the detection tick after it.
    void PlugIn() {
        bus_.Podsim(std::string("plug pod --model RM270 --serial ") + kSerial +
                    " --flags 00000000000000");
        Notice(DBT_DEVICEARRIVAL, kRm270Path);
        ::SendMessageW(form_->Handle(), WM_TIMER, 1, 0);
    }
    void Type(HWND Field, const wchar_t* Text) { ::SetWindowTextW(Field, Text); }
    void Click(HWND Button) { ::SendMessageW(Button, BM_CLICK, 0, 0); }

    device_testing::SimulatorBus bus_;
    podservice_testing::ServingProcess service_{Db(), home_.Root()};
};

// An unknown pedometer with fourteen unsent days: the check finds it unpaired, a wrong password
// is refused with the fields kept, the right one pairs it, and the upload sends every day and
// sets the device's flags.
TEST_F(Win32ServiceTest, AnUnknownPedometerPairsAndUploadsEveryDay) {
    PlugIn();
    ASSERT_TRUE(form_->Session.PodPluggedIn);
    EXPECT_TRUE(::IsWindowVisible(form_->Handle()));
    EXPECT_TRUE(Visible(form_->pnlPairing));
    EXPECT_TRUE(Visible(form_->btnRegister));
    EXPECT_THAT(Stored()["devices"], testing::IsEmpty());

    Type(form_->txtUserName, L"alice");
    Type(form_->txtPassword, L"wrong");
    Click(form_->btnRegister);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, appstrings::Text(appstrings::SMsgPairingError));
    EXPECT_EQ(boxes_.Shown()[0].icon, platform::MessageIcon::Warning);
    EXPECT_TRUE(Visible(form_->pnlPairing));
    EXPECT_TRUE(Enabled(form_->btnRegister));
    EXPECT_EQ(TextOf(form_->txtPassword), "wrong") << "kept for another try";
    EXPECT_THAT(Stored()["devices"], testing::IsEmpty());

    Type(form_->txtPassword, L"s3cret");
    Click(form_->btnRegister);
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(Stored()["devices"][0]["account"], "alice");
    EXPECT_TRUE(Visible(form_->pnlReadyForDownload));
    EXPECT_TRUE(Visible(form_->btnDownload));
    EXPECT_EQ(TextOf(form_->txtPassword), "");

    Click(form_->btnDownload);
    EXPECT_TRUE(Visible(form_->imgUploadComplete));
    EXPECT_TRUE(Visible(form_->btnLogin));
    EXPECT_EQ(Progress(form_->ProgressBar), 3);
    EXPECT_EQ(Stored()["uploads"].size(), 15u) << "fourteen days and today";
    const nlohmann::json device = nlohmann::json::parse(bus_.Podsim("show pod"));
    EXPECT_EQ(device["flags"], "11111111111111");
    EXPECT_EQ(device["flag_today"], true);
    for (std::size_t i = 1; i < boxes_.Shown().size(); ++i) {
        EXPECT_EQ(boxes_.Shown()[i].icon, platform::MessageIcon::Information)
            << boxes_.Shown()[i].text;
    }
}

TEST_F(Win32WindowTest, MenuCommandsGoToTheShellAndTheSession) {
    // Debug: stored in the per-user file first, then checked and in force.
    ::SendMessageW(form_->Handle(), WM_COMMAND, win32::idDebugLevel3, 0);
    EXPECT_EQ(DBG_LVL, 3);
    EXPECT_EQ(ReadIniInteger(form_->Shell.IniPlaces(), ini::kProgramSettings, ini::kDebugLevel, -1,
                             ilUserFolder),
              3);
    EXPECT_EQ(::GetMenuState(form_->DebugLevel1, win32::idDebugLevel3, MF_BYCOMMAND) & MF_CHECKED,
              static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(::GetMenuState(form_->DebugLevel1, win32::idDebugLevel2, MF_BYCOMMAND) & MF_CHECKED,
              0u);

    ::SendMessageW(form_->Handle(), WM_COMMAND, win32::idShowPodManagerFolder, 0);
    ::SendMessageW(form_->Handle(), WM_COMMAND, win32::idAbout, 0);
    ASSERT_FALSE(shell_.Calls().empty());
    EXPECT_THAT(shell_.Calls().back(), HasSubstr("folder "));
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].caption, "Gestionnaire Vorbix");
    EXPECT_THAT(boxes_.Shown()[0].text, HasSubstr("5.2.11.191\n\n"));

    // A failure in a handler reaches the general handler: a box with the title, and on.
    // No device on the bus: the serial-number read fails after its retries.
    ::SendMessageW(form_->Handle(), WM_COMMAND, win32::idSerialNumber, 0);
    ASSERT_EQ(boxes_.Shown().size(), 2u);
    EXPECT_EQ(boxes_.Shown()[1].caption, "Gestionnaire Vorbix");
    EXPECT_EQ(boxes_.Shown()[1].icon, platform::MessageIcon::Error);
}

// A fresh user: the welcome balloon once, with the flag written off first; the reminder link
// shows its text and opens the configured page, not what its markup says.
TEST_F(Win32WindowTest, FirstRunBalloonAndReminderLink) {
    testing_support::WriteFile(home_.IniPlaces().UserFolderFile,
                               "[Vorbix Server]\nWSDLURL=http://127.0.0.1:" +
                                       std::to_string(testing_support::ClosedPort()) + "\n"
                               "Forgot Password=https://www.vorbix.example/oubli?a=1&b=\"2\"\n");
    TMainForm first(::GetModuleHandleW(nullptr));
    first.FormCreate();
    EXPECT_FALSE(ReadIniBool(first.Shell.IniPlaces(), ini::kProgramSettings, ini::kWelcomeMessage,
                             true, ilUserFolder));
    ASSERT_EQ(shell_.Calls().size(), 1u);
    EXPECT_EQ(shell_.Calls()[0], "balloon " + appstrings::Text(appstrings::SMsgConnectDevice) +
                                     " | " + appstrings::Text(appstrings::SMsgWelcomeText));

    ASSERT_NE(first.lblForgotPassword, nullptr);
    EXPECT_TRUE(Visible(first.lblForgotPassword));
    EXPECT_EQ(TextOf(first.lblForgotPassword),
              "<a>" + appstrings::Text(appstrings::SLinkForgotPassword) + "</a>");
    NMHDR click{first.lblForgotPassword, static_cast<UINT_PTR>(win32::idForgotPassword),
                static_cast<UINT>(NM_CLICK)};
    ::SendMessageW(first.Handle(), WM_NOTIFY, win32::idForgotPassword,
                   reinterpret_cast<LPARAM>(&click));
    ASSERT_EQ(shell_.Calls().size(), 2u);
    EXPECT_EQ(shell_.Calls()[1], "url https://www.vorbix.example/oubli?a=1&b=\"2\"");

    // The second start: no balloon; and an installation without a reminder page, no link.
    testing_support::WriteFile(home_.IniPlaces().UserFolderFile,
                               "[Program Settings]\nWelomeMsg=0\n");
    testing_support::WriteFile(home_.IniPlaces().ProgramFolderFile,
                               "[Vorbix Server]\nForgot Password=\n");
    TMainForm second(::GetModuleHandleW(nullptr));
    second.FormCreate();
    EXPECT_EQ(shell_.Calls().size(), 2u);
    EXPECT_FALSE(Visible(second.lblForgotPassword));
}

// The five pictures follow the model plugged in; a number that names no model keeps them.
TEST_F(Win32WindowTest, ModelPicturesFollowTheModel) {
    const auto pictures = [this] {
        std::vector<HANDLE> shown;
        for (HWND image : {form_->imgDoNotDisconnect, form_->imgQuestion, form_->imgVorbix,
                           form_->imgVorbixIcon, form_->imgUploadComplete}) {
            shown.push_back(
                reinterpret_cast<HANDLE>(::SendMessageW(image, STM_GETIMAGE, IMAGE_BITMAP, 0)));
        }
        return shown;
    };
    const auto size = [](HANDLE bitmap) {
        BITMAP info{};
        ::GetObjectW(bitmap, sizeof info, &info);
        return std::pair{info.bmWidth, info.bmHeight};
    };
    form_->LoadModelImages(1);
    const std::vector<HANDLE> rm270 = pictures();
    EXPECT_EQ(size(rm270[1]), std::pair(108L, 100L));  // resource 4
    EXPECT_EQ(size(rm270[2]), std::pair(134L, 120L));
    form_->LoadModelImages(2);
    const std::vector<HANDLE> kt410 = pictures();
    EXPECT_EQ(size(kt410[1]), std::pair(112L, 78L));  // resource 5
    for (std::size_t i = 0; i < kt410.size(); ++i) {
        EXPECT_NE(kt410[i], nullptr) << i;
        EXPECT_NE(kt410[i], rm270[i]) << i;
    }
    form_->LoadModelImages(9);
    EXPECT_EQ(pictures(), kt410);
}

// The version resource names the program as the catalogue does.
TEST(Win32Resources, VersionAndPicturesAreThere) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, (5u << 16) | 2u);
    EXPECT_EQ(fixed->dwFileVersionLS, (11u << 16) | 191u);
    wchar_t* description = nullptr;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\StringFileInfo\\040C04B0\\FileDescription",
                                 reinterpret_cast<void**>(&description), &length));
    EXPECT_EQ(platform::Utf8Text(description), appstrings::Text(appstrings::SAppTitle));

    for (int number = 1; number <= 10; ++number) {
        SCOPED_TRACE(number);
        HANDLE bitmap = ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number),
                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        ::GetObjectW(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmBitsPixel, 24);
        if (number == 9) {
            EXPECT_EQ(info.bmWidth, 497);
            EXPECT_EQ(info.bmHeight, 299);
        }
        ::DeleteObject(bitmap);
    }
}

}  // namespace
