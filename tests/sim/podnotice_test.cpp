// podnotice against a window of the test's own, from another process: what arrives is what
// WM_DEVICECHANGE carries on Windows (the record copied across by the send), and the session's
// path cutting reads the model's IDs from it.

// dbt.h builds on windows.h, so the two must not be sorted.
// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/models.h"
#include "platform/text_encoding.h"
#include "session/device_path.h"

namespace {

// One notice, copied out while the message is being handled, because the record behind lParam need
// not outlive the call. Class and Path stay empty for a notice that is not about a device
// interface.
struct TReceived {
    WPARAM Event = 0;
    DWORD DeviceType = 0;
    GUID Class{};
    std::string Path;
};

// GUID_DEVINTERFACE_HID.
constexpr GUID kHidClass = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// wchar_t has 16 bits on Windows, so each UTF-16 unit is carried over as it is, surrogate pairs
// included.
std::wstring Wide(const std::string& text) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(const std::wstring& text) {
    return platform::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// A top-level window of a title no other window has, recording the device notices it gets.
class TReceiver {
  public:
    // Process ID and counter together make the title: the first keeps test processes running side
    // by side apart, the second the windows made one after another in one process.
    TReceiver() {
        static int serial = 0;
        Title = L"podnotice receiver " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial);
        // Registered once per process, on the first receiver. A second registration under the same
        // name would fail and return a zero atom.
        static const ATOM windowClass = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"PodNoticeReceiver";
            return RegisterClassW(&wc);
        }();
        // The class goes in as its atom in place of a name. The last argument hands this object to
        // Procedure, which gets it with WM_NCCREATE before this call returns. The window is
        // top-level, as it has no parent, and is not shown.
        handle_ = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(windowClass)),
                                  Title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
        // Read directly after the call, before another API function can replace the error.
        CreateError = handle_ ? 0 : GetLastError();
    }
    ~TReceiver() {
        if (handle_)
            DestroyWindow(handle_);
    }
    // The window keeps a pointer to this object and the destructor destroys the window, so a copy
    // would leave two owners of one handle.
    TReceiver(const TReceiver&) = delete;
    TReceiver& operator=(const TReceiver&) = delete;

    bool Ready() const { return handle_ != nullptr; }

    std::wstring Title;
    DWORD CreateError = 0;
    std::vector<TReceived> Received;

  private:
    // Being static, it finds its object in the window's user data, stored at WM_NCCREATE. Until
    // then the pointer is null, which is why it is tested before use.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Windows also sends this message without a record, for example when the device tree has
        // changed. Those have a zero lParam and go to the default procedure, so they do not
        // disturb the counts in the tests.
        if (message == WM_DEVICECHANGE && self && lParam) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            TReceived received{wParam, header->dbch_devicetype, {}, {}};
            // Every record starts with the same header, but only this type has the class and the
            // name behind it. The type must be checked before the pointer is read as the longer
            // structure.
            if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto* record =
                    reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
                received.Class = record->dbcc_classguid;
                received.Path = Narrow(record->dbcc_name);
            }
            self->Received.push_back(received);
            // The sender waits in its send call and gets this value back as the answer.
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND handle_ = nullptr;
};

// Filled in by RunSender, which appends to Output; a test that runs the sender twice uses a second
// object.
struct TRun {
    DWORD ExitCode = 0;
    std::string Output;  // standard output and error, in that order of arrival
};

// A Unix path as wine's drive Z: shows it; a Windows path unchanged.
std::wstring WindowsPath(const std::string& path) {
    std::wstring wide = Wide(path);
    if (!wide.empty() && wide[0] == L'/') {
        for (wchar_t& c : wide) {
            if (c == L'/')
                c = L'\\';
        }
        wide = L"Z:" + wide;
    }
    return wide;
}

// Without quotes an empty argument would vanish from the command line, and the receiver's title,
// which contains spaces, would arrive as several arguments.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    return L"\"" + arg + L"\"";
}

// Runs the sender while this thread keeps taking its window's messages: the send waits for the
// receiving thread to answer.
::testing::AssertionResult RunSender(const std::string& program,
                                     const std::vector<std::wstring>& args, TRun& run) {
    // Makes both pipe ends inheritable, as the child has to write to one of them.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return ::testing::AssertionFailure() << "CreatePipe failed: " << GetLastError();
    // The read end stays with this process; the child has no use for it.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = Quoted(WindowsPath(program));
    for (const std::wstring& arg : args)
        commandLine += L" " + Quoted(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. TRUE lets the child inherit the write end of the pipe.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // Saved here because the CloseHandle calls below could change it before the message is built.
    const DWORD startError = GetLastError();
    // As long as this process held a write end, the read loop below would never see the end of the
    // output.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return ::testing::AssertionFailure()
               << "cannot start " << Narrow(commandLine) << ": error " << startError;
    }
    CloseHandle(process.hThread);

    bool ended = false;
    const ULONGLONG giveUp = GetTickCount64() + 60000;
    while (!ended && GetTickCount64() < giveUp) {
        // Wakes when the process ends, when a message comes in, or after a second to look at the
        // deadline again. Only the first of these returns WAIT_OBJECT_0.
        const DWORD woken =
            MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 1000, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            ended = true;
        MSG message;
        // A message sent from another process is passed to Procedure inside PeekMessageW and is
        // never returned in message. The call is therefore needed even when the loop body does not
        // run; without it the sender would wait on.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // A sender that hangs is ended after a minute, so that the read loop below can finish too.
    if (!ended)
        TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.ExitCode);
    CloseHandle(process.hProcess);

    char buffer[4096];
    DWORD got = 0;
    // With the child gone and this process's write end closed, ReadFile fails once the pipe is
    // empty, and that ends the loop.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        run.Output.append(buffer, got);
    CloseHandle(readEnd);
    // Lets the tests compare with a plain line feed.
    std::erase(run.Output, '\r');
    // Reported only now, so that the message can show what the sender printed before it hung.
    if (!ended)
        return ::testing::AssertionFailure()
               << Narrow(commandLine) << " did not end: " << run.Output;
    return ::testing::AssertionSuccess();
}

const std::string kSender = PODNOTICE_PROGRAM;

// Each test gets a new window with an empty list, so the counts of received notices start from
// zero.
class PodNotice : public ::testing::Test {
  protected:
    // The check is here and not in a constructor, because a failed ASSERT in SetUp keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_TRUE(receiver.Ready())
            << "CreateWindowExW failed with error " << receiver.CreateError
            << " (under wine without a display, the prefix needs the null graphics driver)";
    }
    TReceiver receiver;
};

// Follows one notice from the command line to the model table. The cut texts keep the vendor's
// leading zero but drop the product's, so PID_0106 becomes "106", and the lookup has to be asked
// in that form.
TEST_F(PodNotice, ArrivalReachesTheWindowOfItsTitleWithTheInterfacePathOfTheModel) {
    TRun run;
    ASSERT_TRUE(RunSender(
        kSender,
        {L"arrival", L"0FDE", L"0106", L"--window", receiver.Title, L"--instance", L"pod1"}, run));
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    const std::string path =
        R"(\\?\hid#VID_0FDE&PID_0106&MI_00#pod1#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    EXPECT_EQ(run.Output, "podnotice: DBT_DEVICEARRIVAL of " + path +
                              " taken by 1 of 1 window of that title\n");
    ASSERT_EQ(receiver.Received.size(), 1u);
    const TReceived& notice = receiver.Received[0];
    EXPECT_EQ(notice.Event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(notice.DeviceType, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_TRUE(IsEqualGUID(notice.Class, kHidClass));
    EXPECT_EQ(notice.Path, path);
    EXPECT_EQ(workflow::CutDeviceIDTexts(notice.Path), (workflow::TDeviceIDTexts{"0FDE", "106"}));
    const TModelInfo* model = workflow::OwnDeviceModel("0FDE", "106");
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->Name, "KT410");
}

// Also shows that a 0x prefix and small letters are accepted and come out as four capital hex
// digits, and that interface 1 becomes MI_01. How many windows took the notice depends on the
// desktop, so only the start of the output is compared.
TEST_F(PodNotice, RemovalWithoutATitleGoesToEveryTopLevelWindow) {
    TRun run;
    ASSERT_TRUE(RunSender(kSender, {L"removal", L"0x0fde", L"0x010d", L"--interface", L"1"}, run));
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    EXPECT_EQ(run.Output.rfind("podnotice: DBT_DEVICEREMOVECOMPLETE of ", 0), 0u) << run.Output;
    ASSERT_EQ(receiver.Received.size(), 1u) << run.Output;
    EXPECT_EQ(receiver.Received[0].Event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    const std::string& path = receiver.Received[0].Path;
    EXPECT_EQ(path.rfind(R"(\\?\hid#VID_0FDE&PID_010D&MI_01#)", 0), 0u) << path;
    EXPECT_EQ(workflow::CutDeviceIDTexts(path), (workflow::TDeviceIDTexts{"0FDE", "10D"}));
}

// The class name is the same for all receivers, unlike the title, so "1 of 1" holds only while no
// second receiver window exists.
TEST_F(PodNotice, AWindowClassNamesTheWindowsTooAndBothMustMatch) {
    TRun run;
    ASSERT_TRUE(
        RunSender(kSender, {L"arrival", L"0FDE", L"010D", L"--class", L"PodNoticeReceiver"}, run));
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    EXPECT_NE(run.Output.find("taken by 1 of 1 window of that class"), std::string::npos)
        << run.Output;
    ASSERT_EQ(receiver.Received.size(), 1u);

    // The title alone would match, so exit code 1 and the unchanged count show that the class is
    // checked as well.
    TRun neither;
    ASSERT_TRUE(RunSender(
        kSender,
        {L"arrival", L"0FDE", L"010D", L"--class", L"AnotherClass", L"--window", receiver.Title},
        neither));
    EXPECT_EQ(neither.ExitCode, 1u) << neither.Output;
    EXPECT_EQ(receiver.Received.size(), 1u);
}

// The receiver's title is the beginning of the one asked for, so a comparison of beginnings alone
// would wrongly find it.
TEST_F(PodNotice, NoWindowOfThatTitleIsAFailure) {
    TRun run;
    ASSERT_TRUE(RunSender(
        kSender, {L"arrival", L"0FDE", L"010D", L"--window", receiver.Title + L" not"}, run));
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_NE(run.Output.find("taken by 0 of 0 windows of that title"), std::string::npos)
        << run.Output;
    EXPECT_TRUE(receiver.Received.empty());
}

// Exit code 2 is a wrong command line, against 1 for no matching window. Most of the lines name no
// window, and such a notice would go to every top-level window, this receiver included; the empty
// list at the end therefore means that nothing was sent.
TEST_F(PodNotice, AWrongCommandLineSendsNothing) {
    const std::vector<std::vector<std::wstring>> wrong = {
        {},
        {L"plugged", L"0FDE", L"0106"},
        {L"arrival", L"0FDE"},
        {L"arrival", L"0FDG", L"0106"},
        {L"arrival", L"0FDE", L"10000"},
        {L"arrival", L"0FDE", L"0106", L"--interface", L"256"},
        {L"arrival", L"0FDE", L"0106", L"--instance", L"a#b"},
        {L"arrival", L"0FDE", L"0106", L"--window"},
        {L"removal", L"0FDE", L"0106", L"extra"},
    };
    for (const auto& args : wrong) {
        std::wstring shown;
        for (const auto& arg : args)
            shown += L" " + arg;
        SCOPED_TRACE(Narrow(shown));
        TRun run;
        ASSERT_TRUE(RunSender(kSender, args, run));
        EXPECT_EQ(run.ExitCode, 2u);
        EXPECT_EQ(run.Output.rfind("podnotice: ", 0), 0u) << run.Output;
        EXPECT_NE(run.Output.find("--help"), std::string::npos) << run.Output;
    }
    EXPECT_TRUE(receiver.Received.empty());
}

// The program's window is of the architecture of its DLL; the notices come from elsewhere.
TEST_F(PodNotice, ASenderOfTheOtherArchitectureReachesThisWindow) {
    // Set from outside and optional: unset and empty both skip the test.
    const char* other = std::getenv("POD_PODNOTICE_OTHER_ARCH");
    if (!other || !*other)
        GTEST_SKIP() << "POD_PODNOTICE_OTHER_ARCH names no sender of the other architecture";
    TRun run;
    ASSERT_TRUE(RunSender(other, {L"arrival", L"0FDE", L"010D", L"--window", receiver.Title}, run));
    EXPECT_EQ(run.ExitCode, 0u) << run.Output;
    ASSERT_EQ(receiver.Received.size(), 1u) << run.Output;
    // Without --instance the sender puts in an instance text of its own, which has to match here
    // in full.
    EXPECT_EQ(
        receiver.Received[0].Path,
        R"(\\?\hid#VID_0FDE&PID_010D&MI_00#7&2b8f1c3a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})");
}

}  // namespace
