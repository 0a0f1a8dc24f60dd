// The real service's memory under many clients at once: pairings that each compute a password
// hash, and uploads near the body limit. Every request must still be answered and stored; the
// peak resident set (VmHWM) must stay far below what one hash or one upload per worker takes.

#include "tests/support/podservice_test_support.h"
#include "tests/support/process_memory.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using podservice_testing::Envelope;
using podservice_testing::Item;
using podservice_testing::ResultText;
using podservice_testing::Rm270Data;
using podservice_testing::RunPodservice;
using podservice_testing::ServingProcess;

// Far above what the service needs (about 50 MB), far below one hash or one large upload held
// by each of its 64 workers (several hundred MB).
constexpr double kPeakLimitMb = 200;

std::string PairEnvelope(const std::string& user, const std::string& password,
                         const std::string& serial) {
    return Envelope("device_vXPairDevice", {{"site_id", "1"},
                                            {"username", user},
                                            {"password", password},
                                            {"device_model_name", "RM270"},
                                            {"serial_number", serial},
                                            {"device_name", ""}});
}

// Posts every envelope at once, one client thread and one connection each; the answers.
std::vector<std::string> PostAtOnce(int port, const std::vector<std::string>& envelopes) {
    std::vector<std::string> answers(envelopes.size());
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        clients.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            const auto reply = client.Post("/device.php", envelopes[i], "text/xml");
            answers[i] = !reply ? "no answer"
                                : ResultText(reply->body).value_or(std::to_string(reply->status));
        });
    }
    go = true;
    for (auto& c : clients)
        c.join();
    return answers;
}

class ServiceMemory : public ::testing::Test {
  protected:
    std::string Db() const { return home_.Root() + "/service.db"; }

    void AddUser(const std::string& name, const std::string& password) {
        const auto added = RunPodservice({"add-user", "--db", Db(), name}, password + "\n");
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }

    void ExpectPeakBounded(const ServingProcess& service) const {
        const double peak = testing_support::StatusMegabytes(service.Pid(), "VmHWM");
        ASSERT_GT(peak, 0) << "no VmHWM for the service";
        if (!testing_support::kUnderAddressSanitizer) {
            EXPECT_LT(peak, kPeakLimitMb) << "peak resident memory of the service in MB";
        }
    }

    testing_support::TempHome home_;
};

TEST_F(ServiceMemory, PairingsAtOnceAreAllAnsweredWithAFewHashesInMemory) {
    podservice::InitialiseSodium();
    { podservice::Store create(Db()); }
    AddUser("alice", "right");
    // A hash of libsodium's interactive cost (64 MiB), larger than all the service lets hashes
    // hold at once: it is checked alone, never waits for ever.
    {
        char costly[crypto_pwhash_STRBYTES];
        ASSERT_EQ(crypto_pwhash_str(costly, "old", 3, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                    crypto_pwhash_MEMLIMIT_INTERACTIVE),
                  0);
        podservice::Store store(Db());
        ASSERT_TRUE(store.AddAccount("olga", costly));
        EXPECT_EQ(store.FindAccount("alice")->passwordHash.rfind("$argon2id$v=19$m=12288,t=3,", 0),
                  0u);
    }
    ServingProcess service(Db(), home_.Root());

    std::vector<std::string> envelopes, expected;
    for (int i = 0; i < 48; ++i) {
        const bool wrong = i % 8 == 7;
        envelopes.push_back(PairEnvelope("alice", wrong ? "wrong" : "right",
                                         "RM270MEM" + std::to_string(i)));
        expected.push_back(wrong ? "FALSE" : "TRUE");
    }
    for (int i = 0; i < 4; ++i) {
        envelopes.push_back(PairEnvelope("olga", "old", "RM270OLD" + std::to_string(i)));
        expected.push_back("TRUE");
    }
    EXPECT_EQ(PostAtOnce(service.Port(), envelopes), expected);
    ExpectPeakBounded(service);
}

TEST_F(ServiceMemory, UploadsNearTheBodyLimitAtOnceAreAllStored) {
    constexpr int kClients = 64;
    constexpr int kDays = 1600;  // about 1 MB of upload
    std::vector<std::string> serials, envelopes;
    {
        podservice::Store store(Db());
        ASSERT_TRUE(store.AddAccount("alice", "not checked here"));
        const auto alice = store.FindAccount("alice")->id;
        for (int c = 0; c < kClients; ++c) {
            serials.push_back("RM270BIG" + std::to_string(c));
            ASSERT_TRUE(store.PairDevice({serials.back(), "RM270", alice, "", ""}));
        }
    }
    for (int c = 0; c < kClients; ++c) {
        std::string items;
        for (int d = 0; d < kDays; ++d) {
            char day[16];
            std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2001 + d / 336, 1 + d / 28 % 12,
                          1 + d % 28);
            items += Item(day, Rm270Data(static_cast<std::uint32_t>(c), d));
        }
        envelopes.push_back(Envelope("device_vXUploadDeciveData",
                                     {{"serial_number", serials[static_cast<std::size_t>(c)]},
                                      {"device_model_name", "RM270"},
                                      {"device_data_record_transport", "\r\n" + items},
                                      {"pm_version", "5.2.11.191"}}));
        ASSERT_LT(envelopes.back().size(), 1024u * 1024u);
        ASSERT_GT(envelopes.back().size(), 900u * 1024u);
    }
    ServingProcess service(Db(), home_.Root());

    EXPECT_EQ(PostAtOnce(service.Port(), envelopes),
              std::vector<std::string>(kClients, "TRUE"));
    ExpectPeakBounded(service);
    podservice::Store store(Db(), podservice::Store::Open::ExistingOnly);
    for (int c : {0, kClients / 2, kClients - 1}) {
        const auto days = store.DaysOf(serials[static_cast<std::size_t>(c)]);
        ASSERT_EQ(days.size(), static_cast<std::size_t>(kDays));
        EXPECT_EQ(days.back().data, Rm270Data(static_cast<std::uint32_t>(c), kDays - 1));
    }
}

}  // namespace
