/*
 * Builds the login and results pages as complete HTML strings, with no state between calls.
 * ResultsPage lists the devices, then gives each one with days a steps chart and a table drawn
 * from the same DayView list; Page wraps the finished body. Text from outside goes through
 * HtmlEscape where it is inserted, because Page adds the body unchanged.
 */
#include "tools/podservice/results_page.h"

#include <algorithm>
#include <cstdio>

namespace podservice {

namespace {

// Cells are right-aligned for numbers; those holding words or dates need the class "text" to be
// left-aligned.
constexpr const char* kStyle = R"(<style>
body{font-family:sans-serif;margin:2em;color:#222}
table{border-collapse:collapse;margin:1em 0}
th,td{border:1px solid #bbb;padding:.3em .6em;text-align:right}
th{background:#eee}td.text{text-align:left}
.notice{color:#a00}
svg{display:block;margin:1em 0}
</style>)";

// Escapes the title but not the body, so callers must escape every value before putting it into
// the body.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           HtmlEscape(title) + "</title>" + kStyle + "</head><body>\n" + body + "</body></html>\n";
}

// The precision comes from the decimals argument: 123.4 with 1 gives "123.4". A result longer than
// 63 characters would be cut off, not overflow the buffer.
std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string DaysTable(const std::vector<DayView>& days) {
    std::string html =
        "<table><tr><th>Day</th><th>Steps</th><th>Distance (m)</th><th>Energy (kcal)</th>"
        "<th>Active minutes</th><th>Uploaded</th><th>Program version</th></tr>\n";
    for (const DayView& d : days) {
        html += "<tr><td class=\"text\">" + HtmlEscape(d.stored.day) + "</td>";
        // An unreadable record still gets its row, so the upload stays visible with its time and
        // program version.
        if (d.summary.readable) {
            html += "<td>" + std::to_string(d.summary.steps) + "</td><td>" +
                    std::to_string(d.summary.distanceMetres) + "</td><td>" +
                    Number(d.summary.energyKcal, 1) + "</td><td>" +
                    (d.summary.activeMinutes ? std::to_string(*d.summary.activeMinutes)
                                             : std::string("&ndash;")) +
                    "</td>";
        } else {
            // Spans the steps, distance, energy and active minutes columns, so the last two cells
            // stay under their headings; adding a value column means changing this number.
            html += "<td colspan=\"4\" class=\"text\">record not readable</td>";
        }
        html += "<td class=\"text\">" + HtmlEscape(d.stored.uploadedAt) +
                "</td><td class=\"text\">" + HtmlEscape(d.stored.pmVersion) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

}  // namespace

// Covers element text and attribute values in either kind of quotes. Each input character is
// handled once, so "<" becomes "&lt;" and its new ampersand is not escaped again; calling this
// twice on the same text would do that. Other bytes, including those of UTF-8 letters, pass
// through unchanged.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The token travels in a hidden field, so the browser sends it back with the name and password. An
// empty notice leaves out its paragraph.
std::string LoginPage(const std::string& csrfToken, const std::string& notice) {
    std::string body = "<h1>Pod results</h1>\n";
    if (!notice.empty())
        body += "<p class=\"notice\">" + HtmlEscape(notice) + "</p>\n";
    body +=
        "<form method=\"post\" action=\"/login\">\n"
        "<input type=\"hidden\" name=\"csrf\" value=\"" +
        HtmlEscape(csrfToken) +
        "\">\n"
        "<p><label>User name <input name=\"username\" autocomplete=\"username\"></label></p>\n"
        "<p><label>Password <input name=\"password\" type=\"password\" "
        "autocomplete=\"current-password\"></label></p>\n"
        "<p><button type=\"submit\">Log in</button></p>\n</form>\n";
    return Page("Pod results: log in", body);
}

// Draws one bar per readable day, in the order given, scaled so that the highest day fills the
// full height. Unreadable days are left out without a gap, so neighbouring bars need not be
// neighbouring days.
std::string StepsChartSvg(const std::vector<DayView>& days) {
    constexpr int kBar = 28, kGap = 8, kHeight = 160, kTop = 20, kBottom = 40, kLeft = 10;
    std::vector<const DayView*> readable;
    for (const DayView& d : days) {
        if (d.summary.readable)
            readable.push_back(&d);
    }
    // Seven readable days give 10 * 2 + 7 * 36 = 272 wide. At least one slot is counted, so an
    // empty chart still has a width of 56.
    const int width =
        kLeft * 2 + std::max<int>(1, static_cast<int>(readable.size())) * (kBar + kGap);
    const int total = kTop + kHeight + kBottom;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(total) +
                      "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(total) +
                      "\"><title>Steps per day</title>\n";
    if (readable.empty()) {
        svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop + 20) +
               "\" font-size=\"12\">no readable day</text>\n";
        return svg + "</svg>\n";
    }
    // Starting at 1 keeps the division below defined when every day has zero steps.
    std::uint32_t most = 1;
    for (const DayView* d : readable)
        most = std::max(most, d->summary.steps);
    int x = kLeft;
    for (const DayView* d : readable) {
        // Multiplied as double because steps * 160 would wrap in 32 bits above about 26.8 million.
        // With a maximum of 10000, 5000 steps give a height of 80.
        const int height = static_cast<int>(static_cast<double>(d->summary.steps) * kHeight / most);
        // SVG counts y downwards, so the bar starts at its top edge: a height of 80 gives y = 100,
        // and the foot stays at 180.
        const int y = kTop + kHeight - height;
        // The label under the bar drops the year: "2024-03-09" shows as "03-09". substr(5) throws
        // on a day shorter than five characters, so days must keep the form DayOf produces.
        svg += "<g><title>" + HtmlEscape(d->stored.day) + ": " + std::to_string(d->summary.steps) +
               " steps</title><rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"" + std::to_string(kBar) + "\" height=\"" + std::to_string(height) +
               "\" fill=\"#3a7bd5\"/><text x=\"" + std::to_string(x + kBar / 2) + "\" y=\"" +
               std::to_string(kTop + kHeight + 14) + "\" font-size=\"9\" text-anchor=\"middle\">" +
               HtmlEscape(d->stored.day.substr(5)) + "</text></g>\n";
        x += kBar + kGap;
    }
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"12\" font-size=\"10\">max " +
           std::to_string(most) + " steps</text>\n";
    return svg + "</svg>\n";
}

// Takes the devices and their days as already loaded and shows them in the order given. Account
// name, serials and models are escaped here, since Page will not do it.
std::string ResultsPage(const std::string& accountName, const std::vector<DeviceView>& devices,
                        const std::string& csrfToken) {
    std::string body = "<h1>Pod results of " + HtmlEscape(accountName) + "</h1>\n" +
                       "<form method=\"post\" action=\"/logout\"><input type=\"hidden\" "
                       "name=\"csrf\" value=\"" +
                       HtmlEscape(csrfToken) +
                       "\"><button type=\"submit\">Log out</button></form>\n"
                       "<h2>Devices</h2>\n";
    if (devices.empty()) {
        body += "<p>No device is paired with this account.</p>\n";
    } else {
        body +=
            "<table><tr><th>Serial number</th><th>Model</th><th>Paired</th><th>Days</th></tr>\n";
        for (const DeviceView& d : devices) {
            body += "<tr><td class=\"text\">" + HtmlEscape(d.device.serial) +
                    "</td><td class=\"text\">" + HtmlEscape(d.device.model) +
                    "</td><td class=\"text\">" + HtmlEscape(d.device.pairedAt) + "</td><td>" +
                    std::to_string(d.storedDays) + "</td></tr>\n";
        }
        body += "</table>\n";
    }
    for (const DeviceView& d : devices) {
        body += "<h2>" + HtmlEscape(d.device.model) + " " + HtmlEscape(d.device.serial) + "</h2>\n";
        if (d.days.empty()) {
            body += "<p>No day uploaded yet.</p>\n";
            // Skips the chart and table, which would have nothing to show.
            continue;
        }
        // The list may hold fewer days than are stored, and the reader is told so: "The latest 30
        // of 95 days." The cast makes the size signed for the comparison.
        if (d.storedDays > static_cast<std::int64_t>(d.days.size())) {
            body += "<p>The latest " + std::to_string(d.days.size()) + " of " +
                    std::to_string(d.storedDays) + " days.</p>\n";
        }
        // The chart leaves out unreadable days while the table lists them, so the two can differ
        // in number.
        body += StepsChartSvg(d.days) + DaysTable(d.days);
    }
    return Page("Pod results", body);
}

}  // namespace podservice
