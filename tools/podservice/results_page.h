#pragma once

// The results site that the tray application's view-results button opens: a login form, then
// the account's devices and uploaded days as tables and a steps-per-day chart. Pages are
// self-contained (no outside assets) and every text from the store is HTML-escaped.

#include "tools/podservice/day_record.h"
#include "tools/podservice/store.h"

#include <string>
#include <string_view>
#include <vector>

namespace podservice {

std::string HtmlEscape(std::string_view text);

struct DayView {
    StoredDay stored;
    DaySummary summary;
};

struct DeviceView {
    Device device;
    std::vector<DayView> days;  // oldest first
};

// notice: a line shown above the form (a refused login), empty for none.
std::string LoginPage(const std::string& csrfToken, const std::string& notice);
std::string ResultsPage(const std::string& accountName, const std::vector<DeviceView>& devices,
                        const std::string& csrfToken);
// Bars of the steps of each readable day; an empty chart says so.
std::string StepsChartSvg(const std::vector<DayView>& days);

}  // namespace podservice
