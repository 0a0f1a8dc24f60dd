// podservice under parallel uploads: first a bulk fill (128 clients, each posting its share of
// 100 000 days in uploads of many days), then N clients (1, 8, 32, 128), each posting one-day
// uploads as the tray application does (a new connection per request). For each N, the median
// over the runs of throughput, p50 and p99 latency, errors, and rows lost or duplicated (read
// back from the database after every run). Last, the service's peak resident memory (VmHWM)
// after the fill and at the end. `--quick` makes the short form that CI runs.
//
//   podservice_bench [--quick] [--runs R] [--fill ROWS] [--podservice PATH]

#include "tests/support/child_process.h"
#include "tests/support/process_memory.h"
#include "tools/podservice/day_record.h"
#include "tools/podservice/operations.h"
#include "tools/podservice/store.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Run pairs one set of devices for each count here before the service starts, 1 + 8 + 32 + 128 =
// 169 in all, and later measures the same counts, so a new entry needs no other change.
constexpr int kClientCounts[] = {1, 8, 32, 128};

struct Settings {
    bool quick = false;
    int runs = 5;
    int fillRows = -1;  // -1: 100 000, or 10 000 in the short form
    std::string podservice = PODSERVICE_PATH;
};

// The figures of one RunOnce call. Failed uploads count in the throughput and the latencies too,
// so read these together with errors.
struct RunResult {
    double perSecond = 0;
    double p50 = 0;  // seconds
    double p99 = 0;
    int errors = 0;
    int lost = 0;        // answered TRUE, but the row is missing or holds other data
    int duplicated = 0;  // rows that no TRUE answer accounts for
};

struct Item {
    std::string day, data;
};

// A call as the tray application writes it: one parameter per line.
std::string Envelope(const std::string& operation, const std::vector<std::string>& parameters) {
    // The parameters go in verbatim, without escaping, so a caller passes complete elements whose
    // text needs none.
    std::string text =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ws1=\"http://127.0.0.1/ws/\">\r\n<soapenv:Header/>\r\n<soapenv:Body>\r\n<ws1:" +
        operation + ">\r\n";
    for (const std::string& parameter : parameters)
        text += parameter + "\r\n";
    return text + "</ws1:" + operation + ">\r\n</soapenv:Body>\r\n</soapenv:Envelope>\r\n";
}

// The whole transport block travels as a single parameter with line breaks of its own. Each item
// spans one full day, from 00:00:00 to 23:59:59.
std::string UploadEnvelope(const std::string& serial, const std::vector<Item>& items) {
    std::string transport = "<device_data_record_transport>\r\n";
    for (const Item& item : items) {
        transport += "<item>\r\n<fromDate>" + item.day + " 00:00:00</fromDate>\r\n<toDate>" +
                     item.day + " 23:59:59</toDate>\r\n<data>" + item.data + "</data>\r\n</item>\r\n";
    }
    return Envelope("device_vXUploadDeciveData",
                    {"<serial_number>" + serial + "</serial_number>",
                     "<device_model_name>RM270</device_model_name>",
                     transport + "</device_data_record_transport>",
                     "<pm_version>5.2.11.191</pm_version>"});
}

std::string PairEnvelope(const std::string& serial) {
    return Envelope("device_vXPairDevice",
                    {"<site_id>1</site_id>", "<username>bench</username>",
                     "<password>bench</password>", "<device_model_name>RM270</device_model_name>",
                     "<serial_number>" + serial + "</serial_number>", "<device_name></device_name>"});
}

// Posts the envelope on a new connection, as the tray application does; whether the answer
// was TRUE.
bool PostTrue(int port, const std::string& envelope) {
    httplib::Client client("127.0.0.1", port);
    // With a minute to connect and a minute to read, a request that waits long under load still
    // counts as a slow answer and not as an error.
    client.set_connection_timeout(60, 0);
    client.set_read_timeout(60, 0);
    // The reply tests false when no response came, so it has to be checked before its status and
    // body are read.
    const auto reply = client.Post("/device.php", envelope, "text/xml");
    return reply && reply->status == 200 &&
           reply->body.find("<return>TRUE</return>") != std::string::npos;
}

// Day number n after 2000-01-01 as yyyy-mm-dd.
std::string Day(int n) {
    using namespace std::chrono;
    // Counting in sys_days takes care of month ends and leap years: n = 59 gives 2000-02-29 and n
    // = 60 gives 2000-03-01. The zero-padded text sorts in date order, which RunOnce relies on
    // when it compares days as strings.
    const year_month_day date{sys_days{2000y / January / 1} + days{n}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// 384 bytes become 512 Base64 characters without padding. The caller's generator decides the
// content, so the same seed gives the same record again.
std::string RandomRecord(std::mt19937& random) {
    std::vector<std::uint8_t> bytes(384);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return podservice::EncodeBase64(bytes);
}

// The client count is part of the serial, as in BENCH-8-3, so the rows of one N cannot be taken
// for those of another.
std::string Serial(int clients, int client) {
    return "BENCH-" + std::to_string(clients) + "-" + std::to_string(client);
}

// Takes the values by copy because it sorts them, then picks the nearest rank instead of
// interpolating. With 512 values, p = 0.99 gives 0.99 * 511 + 0.5 = 506.39, so index 506. The
// empty case must leave early, since size() - 1 would wrap around.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Runs in three steps: the threads prepare their uploads, all post at once, and after the joins
// the database is compared with what was sent. The devices must be paired already, and firstDay
// must give the run a range of days that no other run of the same N uses.
RunResult RunOnce(int port, const std::string& database, int clients, int uploadsPerClient,
                  int firstDay) {
    struct Sent {
        std::string serial, day, data;
        bool accepted = false;
    };
    // Both outer vectors get their full size before a thread starts. Each thread then touches just
    // the element of its own client, so no lock is needed and nothing moves under another thread.
    std::vector<std::vector<Sent>> sent(static_cast<std::size_t>(clients));
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> errors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The client number is captured by value because the loop goes on changing it; the rest
        // can be captured by reference because the threads are joined before those variables go
        // away.
        threads.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c * 7919 + firstDay));
            auto& mine = sent[static_cast<std::size_t>(c)];
            for (int i = 0; i < uploadsPerClient; ++i)
                mine.push_back({Serial(clients, c), Day(firstDay + i), RandomRecord(random)});
            // Reported after the records are made, so that generating them is not part of the
            // measured time.
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (Sent& s : mine) {
                // Built before the latency clock starts. Its cost is left out of the percentiles
                // but is part of the run's total time.
                const std::string envelope = UploadEnvelope(s.serial, {{s.day, s.data}});
                const auto start = Clock::now();
                s.accepted = PostTrue(port, envelope);
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double>(Clock::now() - start).count());
                if (!s.accepted)
                    ++errors;
            }
        });
    }
    while (ready < clients)
        std::this_thread::yield();
    // Taken before the gate opens, so no upload can begin ahead of the clock.
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    RunResult result;
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    result.perSecond = static_cast<double>(all.size()) / seconds;
    result.p50 = Percentile(all, 0.50);
    result.p99 = Percentile(all, 0.99);
    result.errors = errors;

    // Reads the rows from the database itself instead of trusting the service's answers, once all
    // client threads have ended.
    podservice::Store store(database, podservice::Store::Open::ExistingOnly);
    for (int c = 0; c < clients; ++c) {
        std::map<std::string, std::string> stored;
        for (const auto& day : store.DaysOf(Serial(clients, c)))
            stored[day.day] = day.data;
        int accounted = 0;
        for (const Sent& s : sent[static_cast<std::size_t>(c)]) {
            const auto it = stored.find(s.day);
            if (s.accepted) {
                if (it == stored.end() || it->second != s.data)
                    ++result.lost;
                else
                    ++accounted;
            } else if (it != stored.end() && it->second == s.data) {
                ++accounted;  // stored although the answer was lost: neither lost nor doubled
            }
        }
        // Days of earlier runs of this N are counted out by their own runs.
        int thisRun = 0;
        for (const auto& [day, data] : stored) {
            // The range is half open: with firstDay 4 and 4 uploads it takes 2000-01-05 up to and
            // including 2000-01-08.
            if (day >= Day(firstDay) && day < Day(firstDay + uploadsPerClient))
                ++thisRun;
        }
        // If 4 rows lie in the range and 3 are accounted for, 1 is added here.
        result.duplicated += std::max(0, thisRun - accounted);
    }
    return result;
}

// The bulk fill: each client posts its share of the rows for a serial of its own, in uploads of
// up to kFillDaysPerUpload days (about 600 KB each, under the service's limit of 1 MiB).
constexpr int kFillClients = 128;
// With the default 100 000 rows a client has at most 782 days and sends them in one upload; a
// second upload starts above 128 000 rows.
constexpr int kFillDaysPerUpload = 1000;

// The prefix differs from that of Serial, which keeps the filled rows out of the counts RunOnce
// makes.
std::string FillSerial(int client) {
    return "FILL-" + std::to_string(client);
}

struct FillResult {
    double seconds = 0;
    int errors = 0;  // pairings and uploads not answered TRUE
    int lost = 0;    // days of uploads answered TRUE that are missing or hold other data
    int stored = 0;
};

// Unlike RunOnce, this has no starting gate: the time covers starting the threads, the pairings
// and the uploads, but not the making of the records.
FillResult Fill(int port, const std::string& database, int rows) {
    std::vector<std::vector<Item>> days(kFillClients);
    // Rows are dealt out in turn, and a client's days run on from day 0: row 0 is client 0's
    // Day(0), row 128 its Day(1). The seed is the row number, so a row's content does not depend
    // on the number of rows.
    for (int r = 0; r < rows; ++r) {
        auto& mine = days[static_cast<std::size_t>(r % kFillClients)];
        std::mt19937 random(static_cast<unsigned>(r));
        mine.push_back({Day(static_cast<int>(mine.size())), RandomRecord(random)});
    }
    // One vector per client matters here: vector<bool> packs its flags, so threads writing to a
    // shared one could disturb each other's bits.
    std::vector<std::vector<bool>> accepted(kFillClients);
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < kFillClients; ++c) {
        threads.emplace_back([&, c] {
            // A new device pairs first, with the account's password, as the tray application's
            // first upload does.
            if (!PostTrue(port, PairEnvelope(FillSerial(c))))
                ++errors;
            const auto& mine = days[static_cast<std::size_t>(c)];
            for (std::size_t first = 0; first < mine.size(); first += kFillDaysPerUpload) {
                const auto end = std::min(mine.size(), first + kFillDaysPerUpload);
                const bool ok = PostTrue(
                    port, UploadEnvelope(FillSerial(c), {mine.begin() + static_cast<long>(first),
                                                         mine.begin() + static_cast<long>(end)}));
                if (!ok)
                    ++errors;
                // Growing to end appends the answer once for each day of this upload and leaves
                // earlier flags alone. For 1500 days the first upload sets flags 0 to 999 and the
                // second 1000 to 1499, so every day has a flag when the thread ends.
                accepted[static_cast<std::size_t>(c)].resize(end, ok);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    FillResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.errors = errors;
    podservice::Store store(database, podservice::Store::Open::ExistingOnly);
    for (int c = 0; c < kFillClients; ++c) {
        std::map<std::string, std::string> stored;
        for (const auto& day : store.DaysOf(FillSerial(c)))
            stored[day.day] = day.data;
        result.stored += static_cast<int>(stored.size());
        const auto& mine = days[static_cast<std::size_t>(c)];
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const auto it = stored.find(mine[i].day);
            // Days of a refused upload are not counted as lost; that upload is already in errors.
            if (accepted[static_cast<std::size_t>(c)][i] &&
                (it == stored.end() || it->second != mine[i].data)) {
                ++result.lost;
            }
        }
    }
    return result;
}

// The runs must not be empty, which main ensures by keeping at least one. For an even number it
// takes the upper of the two middle values: index 2 of 4. Each field is sorted on its own, so one
// printed row can mix figures from different runs.
template <class F>
double Median(const std::vector<RunResult>& runs, F field) {
    std::vector<double> values;
    for (const RunResult& r : runs)
        values.push_back(static_cast<double>(field(r)));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prepares the database, starts the service on it, fills it, measures each N and shuts the service
// down before judging the results. Returns 0 or 1 as the exit status and throws when the
// preparation fails.
int Run(const Settings& settings) {
    // The process id keeps benches that run at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() /
                            ("podservice_bench." + std::to_string(static_cast<long>(getpid())));
    fs::create_directories(folder);
    const std::string database = (folder / "bench.sqlite").string();
    {
        // The account is made by the service under test, so its pairings cost what that
        // service's own password hashes cost.
        { podservice::Store create(database); }
        // The name and the password, which is passed on standard input, must match those in
        // PairEnvelope, or the pairings of the fill are refused.
        const auto added = testing_support::RunChild({.program = settings.podservice,
                                                      .arguments = {"add-user", "--db", database,
                                                                    "bench"},
                                                      .input = "bench\n"});
        if (added.exitCode != 0)
            throw std::runtime_error("cannot add the account: " + added.err);
        podservice::Store store(database, podservice::Store::Open::ExistingOnly);
        const auto account = store.FindAccount("bench");
        if (!account)
            throw std::runtime_error("the account was not added");
        // These devices are paired straight in the store, so RunOnce measures uploads alone. The
        // devices of the fill pair through the service instead.
        for (int clients : kClientCounts) {
            for (int c = 0; c < clients; ++c) {
                if (!store.PairDevice({Serial(clients, c), "RM270", account->id, "", ""}))
                    throw std::runtime_error("cannot pair " + Serial(clients, c));
            }
        }
    }
    // Port 0 lets the system pick a free port, which the service reports through the port file.
    testing_support::BackgroundChild server(
        {.program = settings.podservice,
         .arguments = {"serve", "--db", database, "--listen", "127.0.0.1:0", "--port-file",
                       (folder / "port").string()}});
    int port = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (server.Running() && Clock::now() < deadline && port < 0) {
        std::ifstream in(folder / "port");
        std::string text;
        // A line that ends at the end of the file has no newline yet and may be half written, such
        // as 54 of 54321, so it is read again later.
        if (std::getline(in, text) && !in.eof())
            port = std::stoi(text);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port < 0) {
        std::cerr << "podservice_bench: the service did not start: " << server.Wait().err << "\n";
        fs::remove_all(folder);
        return 1;
    }

    const FillResult fill = Fill(port, database, settings.fillRows);
    // VmHWM is a high-water mark that does not fall, so the fill's own peak has to be read before
    // the runs begin.
    const double fillPeak = testing_support::StatusMegabytes(server.Pid(), "VmHWM");
    char fillLine[300];
    std::snprintf(fillLine, sizeof fillLine,
                  "bulk fill: %d rows by %d clients in %.1f s, %d requests failed, %d rows lost, "
                  "%d rows stored; service peak memory %.1f MB, resident %.1f MB\n\n",
                  settings.fillRows, kFillClients, fill.seconds, fill.errors, fill.lost,
                  fill.stored, fillPeak, testing_support::StatusMegabytes(server.Pid(), "VmRSS"));
    std::cout << fillLine << std::flush;
    bool sound = fill.lost == 0 && fill.errors == 0 && fill.stored == settings.fillRows;

    std::cout << "| N | uploads/s | p50 (s) | p99 (s) | errors | rows lost | rows duplicated |\n"
              << "|---|---|---|---|---|---|---|\n";
    bool anyErrors = false;
    for (int clients : kClientCounts) {
        const int total = settings.quick ? 64 : 512;
        // The full form gives 512, 64, 16 and 4 uploads per client for the four counts. In the
        // short form 64 / 128 would be 0, and the minimum makes it 2.
        const int perClient = std::max(settings.quick ? 2 : 4, total / clients);
        std::vector<RunResult> runs;
        // All runs of one N use the same serials, so each starts where the last one's days ended:
        // with 64 uploads per client at day 0, 64, 128 and so on.
        for (int r = 0; r < settings.runs; ++r)
            runs.push_back(RunOnce(port, database, clients, perClient, r * perClient));
        const double lost = Median(runs, [](const RunResult& x) { return x.lost; });
        const double duplicated = Median(runs, [](const RunResult& x) { return x.duplicated; });
        const double errors = Median(runs, [](const RunResult& x) { return x.errors; });
        for (const RunResult& r : runs) {
            // Every run is judged, not the median: one lost row in one run of five prints a median
            // of 0 and still fails the bench. Upload errors in the runs do not fail it by
            // themselves; they bring out the service's log below.
            sound = sound && r.lost == 0 && r.duplicated == 0;
            anyErrors = anyErrors || r.errors > 0;
        }
        char line[200];
        std::snprintf(line, sizeof line, "| %d | %.0f | %.3f | %.3f | %.0f | %.0f | %.0f |\n",
                      clients, Median(runs, [](const RunResult& x) { return x.perSecond; }),
                      Median(runs, [](const RunResult& x) { return x.p50; }),
                      Median(runs, [](const RunResult& x) { return x.p99; }), errors, lost,
                      duplicated);
        std::cout << line << std::flush;
    }
    // Read while the service still runs, because its status is gone once the process has ended.
    const double peak = testing_support::StatusMegabytes(server.Pid(), "VmHWM");
    char peakLine[200];
    std::snprintf(peakLine, sizeof peakLine,
                  "\npeak memory: %.1f MB (VmHWM of the service, after the fill and the runs)\n",
                  peak);
    std::cout << peakLine << std::flush;
    server.Terminate();
    const auto end = server.Wait();
    // Removed after the service has ended, so its database is not deleted under it.
    fs::remove_all(folder);
    if (end.exitCode != 0) {
        std::cerr << "podservice_bench: the service ended badly: " << end.err << "\n";
        return 1;
    }
    if (anyErrors) {
        // What the service said of the requests it failed, each reason once.
        std::set<std::string> reasons;
        std::istringstream lines(end.err);
        for (std::string line; std::getline(lines, line);) {
            // Dropping the first word lets lines that differ just there fall together in the set.
            // In a line without a space, find gives npos, which plus 1 is 0, so the whole line is
            // kept.
            if (line.find(" 200") == std::string::npos)
                reasons.insert(line.substr(line.find(' ') + 1));
        }
        std::cerr << "podservice_bench: failed requests; the service logged:\n";
        for (const std::string& reason : reasons)
            std::cerr << "  " << reason << "\n";
    }
    if (!sound) {
        std::cerr << "podservice_bench: rows were lost or duplicated, or the fill failed\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Returns 2 for a wrong command line and 1 for a failed bench. An option that lacks its value also
// ends in the usage text.
int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            settings.quick = true;
            // Options apply in order, so a --runs after --quick replaces this 3, and one before it
            // is overridden.
            settings.runs = 3;
        } else if (arg == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is no number. The minimum of 1 keeps Median from indexing
            // an empty list.
            settings.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--fill" && i + 1 < argc) {
            // The floor of 0 keeps a negative argument from passing for the -1 that means not
            // given.
            settings.fillRows = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--podservice" && i + 1 < argc) {
            settings.podservice = argv[++i];
        } else {
            std::cerr << "usage: podservice_bench [--quick] [--runs R] [--fill ROWS] "
                         "[--podservice PATH]\n";
            return 2;
        }
    }
    // Settled after the loop, so that --quick counts wherever it stands on the command line.
    if (settings.fillRows < 0)
        settings.fillRows = settings.quick ? 10000 : 100000;
    try {
        return Run(settings);
    } catch (const std::exception& e) {
        std::cerr << "podservice_bench: " << e.what() << "\n";
        return 1;
    }
}
