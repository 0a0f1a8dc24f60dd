// Accounts under pressure: two accounts pairing one serial at once, parallel uploads, the rate
// limit on failed logins and pairings, and the time a refusal takes for unknown names.

#include "tests/support/podservice_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using podservice_testing::InProcessService;
using podservice_testing::Item;
using podservice_testing::ResultText;
using podservice_testing::Rm270Data;
using podservice_testing::kPair;
using podservice_testing::kUpload;
using podservice_testing::PairParams;

// Runs a service inside the test process, presses it with racing threads or repeated failures, and
// compares its answers with what the store holds. All but the store test pair devices through
// PairResult, which reduces a reply to its result text; a reply with no readable result becomes a
// marker that equals neither TRUE nor FALSE, so it fails the comparison. OpenStore gives a further
// connection to the database the service writes, so an answer can be checked against the saved
// state. Accounts are added before the requests that name them.
std::string PairResult(const InProcessService& service, const std::string& user,
                       const std::string& password, const std::string& serial) {
    return ResultText(service.Call(kPair, PairParams(user, password, serial)).body)
        .value_or("<unreadable>");
}

TEST(StorePairing, ADeviceOfAnotherAccountIsNeverTakenOver) {
    InProcessService service;
    service.AddAccount("alice", "a");
    service.AddAccount("bob", "b");
    auto first = service.OpenStore();
    auto second = service.OpenStore();  // another connection, as another worker has
    const auto alice = first.FindAccount("alice")->id;
    const auto bob = first.FindAccount("bob")->id;
    EXPECT_TRUE(first.PairDevice({"RM270R", "RM270", alice, "", ""}));
    // The serial is already alice's, and this connection did not make that pairing, so the refusal
    // has to come from the database and not from anything one store remembers.
    EXPECT_FALSE(second.PairDevice({"RM270R", "RM270", bob, "", ""}));
    EXPECT_TRUE(second.PairDevice({"RM270R", "RM270", alice, "", ""})) << "renewed by its owner";
    EXPECT_EQ(first.FindDevice("RM270R")->accountId, alice);
}

TEST(ServicePairing, OfTwoAccountsPairingOneSerialAtOnceExactlyOneWins) {
    InProcessService service;
    service.AddAccount("alice", "a");
    service.AddAccount("bob", "b");
    // One round may happen to run the two requests one after the other, so the race is repeated.
    // Each round has its own serial, RM270RACE0 to RM270RACE19, because one used before would
    // already have an owner.
    for (int round = 0; round < 20; ++round) {
        const std::string serial = "RM270RACE" + std::to_string(round);
        // Each thread writes only its own element and the main thread reads both after the joins,
        // so the array needs no lock.
        std::string answers[2];
        std::atomic<int> ready{0};
        auto pair = [&](int who) {
            // Each thread counts itself in and waits for the count to reach 2, so neither sends
            // its request before the other is running.
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            answers[who] = who == 0 ? PairResult(service, "alice", "a", serial)
                                    : PairResult(service, "bob", "b", serial);
        };
        std::thread a(pair, 0), b(pair, 1);
        a.join();
        b.join();
        // Each comparison adds 0 or 1: a sum of 2 would mean both accounts were told yes, 0 that
        // both were refused. The test stops here on failure because the owner check below infers
        // the winner from answers[0] alone.
        ASSERT_EQ((answers[0] == "TRUE") + (answers[1] == "TRUE"), 1)
            << "round " << round << ": " << answers[0] << " " << answers[1];
        const auto device = service.OpenStore().FindDevice(serial);
        ASSERT_TRUE(device);
        EXPECT_EQ(service.OpenStore().AccountById(device->accountId)->name,
                  answers[0] == "TRUE" ? "alice" : "bob");
    }
}

// Many connections of one process on one file: every accepted day is there afterwards.
TEST(ServiceUploads, ParallelUploadsAreAllStored) {
    InProcessService service;
    service.AddAccount("alice", "a");
    constexpr int kClients = 24;
    constexpr int kUploads = 6;
    // Pairing is done beforehand, one device at a time, so that only uploads run in parallel.
    for (int c = 0; c < kClients; ++c)
        ASSERT_EQ(PairResult(service, "alice", "a", "RM270P" + std::to_string(c)), "TRUE");
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // The client number is captured by value because the loop changes it while the thread
        // runs. Everything else is captured by reference and outlives the threads, which are
        // joined below.
        clients.emplace_back([&, c] {
            for (int u = 0; u < kUploads; ++u) {
                // Upload u is for day u + 1, so the six days run from 2011-01-01 to 2011-01-06.
                // The zero in front is fixed, which limits kUploads to 9.
                const auto reply = service.Call(
                    kUpload, {{"serial_number", "RM270P" + std::to_string(c)},
                              {"device_model_name", "RM270"},
                              {"device_data_record_transport",
                               Item("2011-01-0" + std::to_string(u + 1), Rm270Data(c, u))},
                              {"pm_version", "5.2.11.191"}});
                if (ResultText(reply.body) != "TRUE")
                    ++refused;
            }
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(refused, 0);
    auto store = service.OpenStore();
    for (int c = 0; c < kClients; ++c) {
        const auto days = store.DaysOf("RM270P" + std::to_string(c));
        ASSERT_EQ(days.size(), static_cast<std::size_t>(kUploads)) << c;
        // Day u is expected at position u, so this relies on DaysOf returning the days in date
        // order.
        for (int u = 0; u < kUploads; ++u)
            EXPECT_EQ(days[static_cast<std::size_t>(u)].data, Rm270Data(c, u)) << c << " " << u;
    }
}

// Failed logins and failed pairings count together; past the limit the right password is
// refused in the same words, until a minute has gone by. Successes are never counted.
TEST(ServiceRateLimit, FailuresFromOneAddressAreLimitedPerMinute) {
    // Raising the offset moves the service's clock forward without waiting. The lambda holds its
    // own share of the pointer, so the value lives as long as the clock does, and it is atomic
    // because the service may read the clock on other threads.
    auto offset = std::make_shared<std::atomic<int>>(0);
    podservice::ServerOptions options;
    options.loginRate = 2;
    options.clock = [offset] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load());
    };
    InProcessService service(options);
    service.AddAccount("alice", "right");

    // With a limit of 2, counting successes would already make the third of these five fail.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(PairResult(service, "alice", "right", "RM270OK"), "TRUE") << "success " << i;

    httplib::Client browser("127.0.0.1", service.Port());
    auto logIn = [&](const std::string& password) {
        const auto form = browser.Get("/");
        std::smatch token;
        static const std::regex hidden(R"re(name="csrf" value="([0-9a-f]*)")re");
        std::regex_search(form->body, token, hidden);
        std::string cookie = form->get_header_value("Set-Cookie");
        // Keeps only the name and value: the attributes after the first semicolon do not belong in
        // a Cookie header.
        cookie = cookie.substr(0, cookie.find(';'));
        const auto posted = browser.Post(
            "/login", {{"Cookie", cookie}},
            httplib::Params{
                {"csrf", token[1].str()}, {"username", "alice"}, {"password", password}});
        return posted ? posted->status : 0;
    };

    EXPECT_EQ(logIn("wrong"), 401);
    // One failure through the form and one through pairing make the 2 that are allowed.
    EXPECT_EQ(PairResult(service, "alice", "wrong", "RM270X"), "FALSE");
    // The limit is reached: the right password no longer opens anything.
    EXPECT_EQ(PairResult(service, "alice", "right", "RM270X"), "FALSE");
    EXPECT_EQ(logIn("right"), 401);
    EXPECT_FALSE(service.OpenStore().FindDevice("RM270X"));
    const auto lines = service.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("too many failures") != std::string::npos;
    }));

    // At 61 seconds both failures are more than a minute old.
    offset->store(61);
    EXPECT_EQ(PairResult(service, "alice", "right", "RM270X"), "TRUE");
    EXPECT_EQ(logIn("right"), 303);
}

// The time of a refusal says nothing of whether the name exists: both pay for one hash.
TEST(ServiceCredentials, AnUnknownNameCostsAsMuchAsAWrongPassword) {
    podservice::ServerOptions options;
    // Keeps the three failures below clear of the rate limit, whose refusal reads the same as that
    // of a wrong password.
    options.loginRate = 1000;
    InProcessService service(options);
    service.AddAccount("alice", "right");
    // Counts the verifications one refused pairing causes, as the difference of a running counter.
    // Unlike a measured time this does not vary with the load of the machine, but no other login
    // may run in between.
    const auto hashesFor = [&](const std::string& user, const std::string& password) {
        const std::uint64_t before = podservice::PasswordVerificationsSoFar();
        EXPECT_EQ(PairResult(service, user, password, "RM270T"), "FALSE") << user;
        return podservice::PasswordVerificationsSoFar() - before;
    };
    EXPECT_EQ(hashesFor("alice", "wrong"), 1u);
    EXPECT_EQ(hashesFor("nobody", "wrong"), 1u);
    // This password does belong to an account, alice's, which must make no difference for an
    // unknown name.
    EXPECT_EQ(hashesFor("nobody", "right"), 1u);
}

}  // namespace
