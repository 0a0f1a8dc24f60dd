// The framed command exchange: a "USBC" header to the command interface, the command block to
// the data interface, and the reply as a feature report of the data interface.

#include <array>
#include <cstring>

#include "rmdll/library.h"

namespace rmdll {

namespace {

constexpr std::uint8_t kOperationRead = 1;
constexpr std::uint8_t kOperationWrite = 2;
constexpr std::chrono::milliseconds kReplyWindow{500};
constexpr std::int32_t kBusy = 255;

// Report ID byte plus up to 64 reply bytes; shared by every attempt, as the device sees one
// exchange at a time.
std::array<std::uint8_t, 65> FeatureBuffer;

MonotonicClock& ClockOverride() {
    static MonotonicClock clock;
    return clock;
}

std::uint8_t TargetByte() {
    switch (State().TargetId) {
        case '1':
            return 1;
        case '2':
            return 2;
        default:
            return 0;
    }
}

std::array<std::uint8_t, 8> BlockHeader(std::uint8_t lengthHigh, std::uint8_t lengthLow,
                                        std::uint8_t operation) {
    return {0x55, 0x53, 0x42, 0x43, lengthHigh, lengthLow, operation, TargetByte()};
}

bool BothInterfacesOpen() {
    const LibraryState& state = State();
    return state.DataInterface.IsOpen && state.CommandInterface.IsOpen;
}

// Rounded up to whole 8-byte packets, plus the report ID.
std::size_t FeatureReadLength(std::int32_t Rlength) {
    return static_cast<std::size_t>((Rlength + 7) / 8 * 8 + 1);
}

bool IsErrorMarker() {
    static constexpr std::uint8_t kMarker[4] = {'e', 'r', 'r', '='};
    return std::memcmp(FeatureBuffer.data() + 1, kMarker, sizeof kMarker) == 0;
}

bool IsReply(std::int32_t result) {
    return result >= 1 && result <= 254;
}

}  // namespace

void SetClockForTesting(MonotonicClock clock) {
    ClockOverride() = std::move(clock);
}

std::chrono::milliseconds Now() {
    if (ClockOverride()) {
        return ClockOverride()();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

bool SendBlock(const std::uint8_t* block, std::int32_t length) {
    if (length > kMaxBlockLength) {
        return false;
    }
    const auto header = BlockHeader(0, static_cast<std::uint8_t>(length), kOperationWrite);
    if (!BothInterfacesOpen() && !Discover()) {
        return false;
    }
    LibraryState& state = State();
    if (!WriteBlock(state.CommandInterface, header.data(), header.size())) {
        return false;
    }
    return WriteBlock(state.DataInterface, block, length);
}

std::int32_t ReceiveBlock(std::uint8_t* RBuffer, std::int32_t Rlength) {
    if (Rlength < 1 || Rlength > kMaxBlockLength) {
        return 0;
    }
    const auto header = BlockHeader(static_cast<std::uint8_t>(Rlength >> 8),
                                    static_cast<std::uint8_t>(Rlength), kOperationRead);
    FeatureBuffer.fill(0);
    if (!BothInterfacesOpen() && !Discover()) {
        return 0;
    }
    LibraryState& state = State();
    if (!WriteBlock(state.CommandInterface, header.data(), header.size())) {
        return -1;
    }
    FeatureBuffer[0] = state.DataInterface.Capabilities.featureReportId;
    if (!state.DataInterface.Handle->GetFeatureReport(FeatureBuffer.data(),
                                                      FeatureReadLength(Rlength))) {
        return -1;
    }
    if (IsErrorMarker()) {
        return kBusy;
    }
    std::memcpy(RBuffer, FeatureBuffer.data() + 1, static_cast<std::size_t>(Rlength));
    return Rlength;
}

std::int32_t ExchangeCommand(std::uint8_t command, const std::uint8_t* parameter,
                             std::int32_t Clength, std::uint8_t* RBuffer, std::int32_t Rlength) {
    // A null buffer that would be read or written fails the call before anything is sent.
    const bool parameterMissing = Clength >= 2 && parameter == nullptr;
    const bool replyBufferMissing = Rlength >= 1 && RBuffer == nullptr;
    if (Clength > kMaxBlockLength || parameterMissing || replyBufferMissing) {
        CloseBothInterfaces();
        return -1;
    }
    std::array<std::uint8_t, 256> block{};
    block[0] = command;
    if (Clength >= 2) {
        std::memcpy(block.data() + 1, parameter, static_cast<std::size_t>(Clength - 1));
    }
    // A command interface whose last open failed (held by another program) is not retried
    // here; the next explicit tDeviceIni gives it a new attempt.
    if (State().CommandInterface.HandleInvalid || !SendBlock(block.data(), Clength)) {
        CloseBothInterfaces();
        return -1;
    }
    if (Rlength == 0) {
        CloseBothInterfaces();
        return 0;
    }
    // A busy device answers "err="; ask again at once until it replies or the window, counted
    // from the end of the first attempt, has passed.
    std::int32_t result = ReceiveBlock(RBuffer, Rlength);
    const std::chrono::milliseconds windowStart = Now();
    while (!IsReply(result) && Now() - windowStart < kReplyWindow) {
        result = ReceiveBlock(RBuffer, Rlength);
    }
    CloseBothInterfaces();
    return result;
}

}  // namespace rmdll
