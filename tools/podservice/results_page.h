#pragma once

// The results site that the tray application's view-results button opens: a login form, then
// the account's devices and uploaded days as tables and a steps-per-day chart. Pages are
// self-contained (no outside assets) and every text from the store is HTML-escaped.

#include "tools/podservice/day_record.h"
#include "tools/podservice/store.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace podservice {

std::string HtmlEscape(std::string_view text);

struct DayView {
    StoredDay stored;
    DaySummary summary;
};

// The page shows each device's latest year: a device with years of uploads would otherwise
// make one page view hold every row it ever stored.
inline constexpr std::int64_t kShownDays = 366;

struct DeviceView {
    Device device;
    std::vector<DayView> days;  // the latest kShownDays at most, oldest first
    std::int64_t storedDays = 0;
};

// notice: a line shown above the form (a refused login), empty for none.
std::string LoginPage(const std::string& csrfToken, const std::string& notice);
std::string ResultsPage(const std::string& accountName, const std::vector<DeviceView>& devices,
                        const std::string& csrfToken);
// Bars of the steps of each readable day; an empty chart says so.
std::string StepsChartSvg(const std::vector<DayView>& days);

}  // namespace podservice
