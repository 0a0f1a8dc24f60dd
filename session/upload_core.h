#pragma once

// The upload without its window: which days to read, their dates, the item blocks, the one
// request, and which days get flagged afterwards. The main window's upload button and podctl
// both run it; the window adds its labels, progress bar and pauses through the callback.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/configuration.h"
#include "core/pod_failure.h"
#include "device/orv_device.h"
#include "platform/clock.h"

class TServiceClient;

namespace workflow {

// Days 0 (today) to 14; an entry is non-zero when that day was uploaded before.
inline constexpr int kUploadDays = 15;
using TDayTable = std::array<std::uint8_t, kUploadDays>;

// Entry 0 is always 0, so today is always sent; entries 1 to 14 are the device's 14 flag bytes
// in their order. Raises std::runtime_error for a list that is not 14 bytes long.
TDayTable BuildDayTable(const TBuff& Flags);

// The calendar day `DayIndex` days before `Today`, as "yyyy-mm-dd".
std::string DayDate(const platform::LocalDateTime& Today, int DayIndex);
// "yyyy-mm-dd 00:00:00" and "yyyy-mm-dd 23:59:59": fixed colons, whatever the regional settings.
std::string FromDateOf(const platform::LocalDateTime& Today, int DayIndex);
std::string ToDateOf(const platform::LocalDateTime& Today, int DayIndex);

// The percentage the reading step shows while it looks at `DayIndex`: (i + 1) / 15, rounded.
int ReadingPercent(int DayIndex);

// What the window shows as the upload goes on.
struct TUploadProgress {
    enum class TStage {
        Reading,     // step 1 began: the progress bar moves to 1 of 3
        ReadingDay,  // the day `DayIndex` is looked at; `Skipped` when it was uploaded before
        Sending,     // step 2: the progress bar moves to 2 of 3
        Done,        // the progress bar moves to 3 of 3; `Accepted` tells the answer
    };
    TStage Stage = TStage::Reading;
    int DayIndex = -1;
    int Percent = 0;
    bool Skipped = false;
    bool Accepted = false;
};
using TUploadProgressCallback = std::function<void(const TUploadProgress&)>;

struct TUploadRequest {
    std::string DeviceModelName;
    // The settings files; the date warning's "Off" goes into the per-user one.
    TIniPlaces Places;
    // When not null: the date warning of a user's first upload. Shown (through the platform's
    // message box) only while the value is "On" exactly; then "Off" is written under
    // [Program Settings] DateWarning in the per-user file and into the value.
    std::string* ShowDateWarning = nullptr;
    // Read and collect the days, but send nothing and flag nothing.
    bool DryRun = false;
};

struct TUploadDay {
    int DayIndex = 0;
    std::string FromDate;
    std::string ToDate;
    std::size_t DataLength = 0;  // characters of the day's Base64 text
    friend bool operator==(const TUploadDay&, const TUploadDay&) = default;
};

struct TUploadResult {
    std::vector<TUploadDay> Days;  // read and sent, in ascending day index (today first)
    bool Sent = false;             // false for a dry run
    bool Accepted = false;         // the service answered "TRUE"
    std::vector<int> Flagged;      // the day indices given to SetFlagStatus
};

// Any failure of the upload: logged as "Error on upload: " + the cause, then raised with the
// message "5004". The cause (a device's "5003", the transport's "5001", ...) stays readable; a
// device failure adds what failed: "5003: command 0x06: no answer after 3 attempts (...)".
// The failure itself is kept, so that a caller can tell the device's from the service's.
class EUploadError : public EPodFailure {
  public:
    explicit EUploadError(std::string Cause, std::exception_ptr Reason = nullptr)
        : EPodFailure(TErrorNumber::Upload, std::move(Cause)), FReason(std::move(Reason)) {}
    const std::exception_ptr& Reason() const { return FReason; }

  private:
    std::exception_ptr FReason;
};

// The whole upload of the days not yet uploaded, today always included, as fast as the device
// and the service allow. The service's DeviceMsg is emptied at the start and at the end,
// whatever the outcome. Flags are set only after the service answered "TRUE"; an answer other
// than "TRUE" is no failure: the result says so and no flag changes. The dates are counted
// from `Clock`'s date when the upload starts, also when it runs past midnight.
TUploadResult UploadDays(ORVDeviceClass& Device, TServiceClient& Service,
                         const TUploadRequest& Request, const platform::Clock& Clock,
                         const TUploadProgressCallback& Progress = {});

}  // namespace workflow
