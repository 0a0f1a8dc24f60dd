#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/orv_device.h"
#include "service/message_box_form.h"
#include "service/service_client.h"
#include "shell/logfile.h"
#include "test_peer.h"
#include "tests/support/temp_home.h"

// Readable failure messages for the recorded boxes.
inline void PrintTo(const ScriptedMessageBoxForms::Shown& box, std::ostream* os) {
    *os << "{\"" << box.title << "\", \"" << box.text << "\"}";
}

namespace service_test {

// The device object as the operations see it: a serial number that can be read and, for a
// KT410, written. Like a device that stores the number in a form of its own, it reads a written
// serial back with its digits reversed, while SetSerialNumber answers with what was written: only
// a client that reads the serial again sends what the device really holds. The driver library
// behind it is the real one on an empty simulated bus.
class FakeDevice : public ORVDeviceClass {
  public:
    explicit FakeDevice(std::string serial) : serial_(std::move(serial)) {}

    std::string GetSerialNumber() override {
        ++reads;
        if (failReads) {
            throw EDeviceError(kDeviceCommandFailed);
        }
        return serial_;
    }
    std::string SetSerialNumber(const std::string& serial) override {
        written.push_back(serial);
        serial_ = "KT410" + std::string(serial.rbegin(), serial.rend());
        return "KT410" + serial;
    }

    int reads = 0;
    bool failReads = false;
    std::vector<std::string> written;

  private:
    std::string serial_;
};

// A temporary home with the log at DEBUG, a recording peer that answers "TRUE" unless told
// otherwise, and the operations pointed at it.
class ServiceFixture : public ::testing::Test {
  protected:
    ServiceFixture();
    ~ServiceFixture() override;

    // The envelope of every request the peer received, in order.
    std::vector<std::string> Bodies() const;
    std::string LogText() const;
    TServiceClient& Service() { return *service_; }
    // Points the operations at another device (the fixture's RM270 by default).
    void UseDevice(const std::string& model, const std::string& serial);

    testing_support::TempHome home_;
    TLogFile log_;
    int savedLevel_;
    TestPeer peer_;
    TSettings settings_;
    std::unique_ptr<FakeDevice> device_;
    std::unique_ptr<TServiceClient> service_;
};

// The error number an operation raised, or 0 when it raised none.
template <typename F>
int ErrorNumberOf(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return std::stoi(e.what());
    }
    return 0;
}

}  // namespace service_test
