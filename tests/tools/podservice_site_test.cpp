// The results site: login with a form and a session cookie, the account's devices and days as a
// table and an SVG chart, and every stored text escaped.

#include "tests/support/podservice_test_support.h"
#include "tools/podservice/results_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace {

using podservice_testing::InProcessService;
using podservice_testing::Item;
using podservice_testing::ResultText;
using podservice_testing::Rm270Data;

// A browser in miniature: it keeps the cookies it is given and sends them back.
class Browser {
  public:
    explicit Browser(int port) : client_("127.0.0.1", port) {}

    // Sends the cookies held at this moment, then lets Keep update them from the answer. httplib
    // follows no redirect unless told to, so a 303 comes back as it is and its Set-Cookie lines
    // are seen.
    httplib::Result Get(const std::string& path) {
        return Keep(client_.Get(path.c_str(), Cookies()));
    }
    httplib::Result PostForm(const std::string& path, const httplib::Params& form,
                             httplib::Headers extra = {}) {
        httplib::Headers headers = Cookies();
        headers.insert(extra.begin(), extra.end());
        return Keep(client_.Post(path.c_str(), headers, form));
    }
    // The hidden token of the page's form.
    static std::string Token(const std::string& page) {
        std::smatch m;
        static const std::regex hidden(R"re(name="csrf" value="([0-9a-f]*)")re");
        return std::regex_search(page, m, hidden) ? m[1].str() : std::string();
    }
    std::map<std::string, std::string> cookies;
    // The raw lines are kept as well, because attributes such as HttpOnly and SameSite are lost
    // once only name and value go into cookies.
    std::vector<std::string> setCookieLines;

  private:
    httplib::Headers Cookies() const {
        std::string header;
        for (const auto& [name, value] : cookies)
            header += (header.empty() ? "" : "; ") + name + "=" + value;
        return header.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", header}};
    }
    httplib::Result Keep(httplib::Result result) {
        if (!result)
            return result;
        for (auto [it, end] = result->headers.equal_range("Set-Cookie"); it != end; ++it) {
            setCookieLines.push_back(it->second);
            const std::string& line = it->second;
            // For podservice_session=ab12; HttpOnly, eq is 18 and semi is 23, so the value takes
            // 23 - 18 - 1 = 4 characters. Without a semicolon semi is npos, the count becomes
            // huge, and substr stops at the end of the line.
            const auto eq = line.find('='), semi = line.find(';');
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1, semi - eq - 1);
            // Max-Age=0 is how a server tells a browser to drop a cookie; storing an empty value
            // instead would make contains() report it as still there.
            if (line.find("Max-Age=0") != std::string::npos) {
                cookies.erase(name);
            } else {
                cookies[name] = value;
            }
        }
        return result;
    }
    httplib::Client client_;
};

class SiteTest : public ::testing::Test {
  protected:
    void SetUp() override { service.AddAccount(account, "pw"); }
    // Logs in and returns the page behind the login.
    std::string LogIn(Browser& browser, const std::string& password) {
        // The form comes first because it supplies both the token and any cookies the post must
        // send back. A login counts as successful only on a 303, after which the page is fetched
        // by hand; anything else returns an empty string.
        const auto form = browser.Get("/");
        EXPECT_EQ(form->status, 200);
        const auto posted = browser.PostForm(
            "/login",
            {{"csrf", Browser::Token(form->body)}, {"username", account}, {"password", password}});
        if (posted->status != 303)
            return "";
        const auto page = browser.Get("/");
        EXPECT_EQ(page->status, 200);
        return page->body;
    }

    // Holds angle brackets, quotes and an ampersand, so a page that showed the name unescaped
    // would contain a real script element.
    std::string account = "<script>alert(\"x\")</script>&co";
    InProcessService service;
};

TEST_F(SiteTest, ALoggedInAccountSeesItsDevicesDaysAndChartWithEveryTextEscaped) {
    using podservice_testing::Params;
    // The same name in two spellings: the page must turn the quotes into entities, while the SOAP
    // request leaves them plain, since quotes need no escaping in XML element text.
    const std::string escapedAccount = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;co";
    const std::string xmlAccount = "&lt;script&gt;alert(\"x\")&lt;/script&gt;&amp;co";
    ASSERT_EQ(
        ResultText(service
                       .Call(podservice_testing::kPair,
                             podservice_testing::PairParams(xmlAccount, "pw", "RM270&lt;i&gt;"))
                       .body),
        "TRUE");
    // The upload names the serial number paired above, which decodes to a text with an i tag in
    // it. Two items give the page two days to list.
    ASSERT_EQ(ResultText(service
                             .Call("device_vXUploadDeciveData",
                                   Params{{"serial_number", "RM270&lt;i&gt;"},
                                          {"device_model_name", "RM270"},
                                          {"device_data_record_transport",
                                           Item("2011-01-05", Rm270Data(5, 1)) +
                                               Item("2011-01-06", Rm270Data(5, 0))},
                                          {"pm_version", "5.2.11.191"}})
                             .body),
              "TRUE");

    Browser browser(service.Port());
    const std::string page = LogIn(browser, "pw");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find(escapedAccount), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_NE(page.find("RM270&lt;i&gt;"), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_EQ(std::regex_search(page, std::regex("<rect ")), true);
    EXPECT_NE(page.find("<td class=\"text\">2011-01-05</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"text\">2011-01-06</td>"), std::string::npos);
    // The SVG namespace is a name that browsers do not fetch, so it is cut out first; any other
    // http in the page then fails the test.
    const std::string withoutNamespace =
        std::regex_replace(page, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "");
    EXPECT_EQ(withoutNamespace.find("http"), std::string::npos) << "no outside assets";

    // The session cookie is HttpOnly and SameSite=Strict.
    bool sawSession = false;
    for (const std::string& line : browser.setCookieLines) {
        // rfind with position 0 can match only at the start, so this tests for a prefix. The flag
        // is needed because the loop would pass silently if no such line existed.
        if (line.rfind("podservice_session=", 0) == 0) {
            sawSession = true;
            EXPECT_NE(line.find("HttpOnly"), std::string::npos);
            EXPECT_NE(line.find("SameSite=Strict"), std::string::npos);
        }
    }
    EXPECT_TRUE(sawSession);

    // Logging out ends the session.
    const auto out = browser.PostForm("/logout", {{"csrf", Browser::Token(page)}});
    EXPECT_EQ(out->status, 303);
    EXPECT_NE(browser.Get("/")->body.find("name=\"password\""), std::string::npos);
}

TEST_F(SiteTest, AWrongPasswordOrAForgedFormIsRefused) {
    Browser browser(service.Port());
    EXPECT_EQ(LogIn(browser, "wrong"), "");
    const auto refused = browser.Get("/");
    EXPECT_NE(refused->body.find("name=\"password\""), std::string::npos);
    EXPECT_FALSE(browser.cookies.contains("podservice_session"));

    // Without the form's token, or from another site, the right password does not open a session.
    Browser forger(service.Port());
    (void)forger.Get("/");
    // The account and password are right and the form was fetched first, so the empty token is
    // what earns the 403.
    const auto noToken =
        forger.PostForm("/login", {{"csrf", ""}, {"username", account}, {"password", "pw"}});
    EXPECT_EQ(noToken->status, 403);
    const auto otherSite = forger.PostForm(
        "/login",
        {{"csrf", forger.cookies["podservice_login"]}, {"username", account}, {"password", "pw"}},
        {{"Origin", "http://evil.example"}});
    EXPECT_EQ(otherSite->status, 403);
    EXPECT_FALSE(forger.cookies.contains("podservice_session"));

    // A made-up session cookie shows the login form.
    Browser guesser(service.Port());
    guesser.cookies["podservice_session"] = std::string(64, 'a');
    EXPECT_NE(guesser.Get("/")->body.find("name=\"password\""), std::string::npos);
}

TEST_F(SiteTest, ADeviceWithMoreThanAYearOfDaysShowsItsLatestYearAndItsCount) {
    const int kStored = static_cast<int>(podservice::kShownDays) + 4;
    auto store = service.OpenStore();
    ASSERT_TRUE(store.PairDevice({"RM270LONG", "RM270", store.FindAccount(account)->id, "", ""}));
    std::vector<podservice::StoredDay> days;
    for (int n = 0; n < kStored; ++n) {
        char day[16];
        // Months are given 28 days, so each date exists, and a year takes 12 * 28 = 336 steps: n =
        // 27 gives 2010-01-28, n = 28 gives 2010-02-01 and n = 336 gives 2011-01-01. The dates
        // rise with n and never repeat, which the index test below depends on.
        std::snprintf(day, sizeof day, "20%02d-%02d-%02d", 10 + n / 336, 1 + n / 28 % 12,
                      1 + n % 28);
        days.push_back({"RM270LONG", day, std::string(day) + " 00:00:00",
                        std::string(day) + " 23:59:59", Rm270Data(7, n % 15), "5.2.11.191", ""});
    }
    store.StoreDays(days);

    Browser browser(service.Port());
    const std::string page = LogIn(browser, "pw");
    EXPECT_NE(page.find("<td>" + std::to_string(kStored) + "</td>"), std::string::npos)
        << "the devices table counts every day";
    EXPECT_NE(page.find("The latest " + std::to_string(podservice::kShownDays) + " of " +
                        std::to_string(kStored) + " days."),
              std::string::npos);
    for (int n = 0; n < kStored; ++n) {
        // Four days more than the page lists were stored in ascending order, so indexes 0 to 3 are
        // the oldest and must be absent, and from 4 on each must be present.
        const bool shown = n >= kStored - podservice::kShownDays;
        EXPECT_EQ(page.find("<td class=\"text\">" + days[static_cast<std::size_t>(n)].day + "</td>") !=
                      std::string::npos,
                  shown)
            << days[static_cast<std::size_t>(n)].day;
    }
}

// Bob's device is in the same database, while the fixture's own account has none. The page must
// therefore not only leave out his serial number but also say that nothing is paired.
TEST_F(SiteTest, AnAccountSeesOnlyItsOwnDevices) {
    service.AddAccount("bob", "pw2");
    ASSERT_EQ(ResultText(service
                             .Call("device_vXPairDevice", {{"site_id", "1"},
                                                           {"username", "bob"},
                                                           {"password", "pw2"},
                                                           {"device_model_name", "KT410"},
                                                           {"serial_number", "KT410000000099"},
                                                           {"device_name", ""}})
                             .body),
              "TRUE");
    Browser browser(service.Port());
    const std::string page = LogIn(browser, "pw");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find("KT410000000099"), std::string::npos);
    EXPECT_NE(page.find("No device is paired"), std::string::npos);
}

}  // namespace

namespace {

// Credentials in a URL end up in logs and browser history: only the form body counts.
TEST_F(SiteTest, CredentialsInTheAddressAreNotRead) {
    Browser browser(service.Port());
    const auto form = browser.Get("/");
    // The account name contains an ampersand, which would end the username parameter early if it
    // were not encoded.
    const std::string query = "/login?username=" + httplib::detail::encode_query_param(account) +
                              "&password=pw&csrf=" + Browser::Token(form->body);
    // The body carries the form's token but no username or password, so the post gets past the
    // token check and fails on the login itself: 401, not the 403 of a refused form.
    const auto posted = browser.PostForm(query, {{"csrf", Browser::Token(form->body)}});
    EXPECT_EQ(posted->status, 401);
    EXPECT_FALSE(browser.cookies.contains("podservice_session"));
}

}  // namespace
