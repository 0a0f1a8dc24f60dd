#include "sim/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <system_error>

#include "platform/files.h"
#include "sim/device_file.h"
#include "sim/simulator_directory.h"

namespace sim {

namespace {

// BUS_USB from linux/input.h, which would drag in far more than this one constant.
constexpr std::uint16_t kBusUsb = 0x03;

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The device's memory: its file in a simulator directory (every change locked, written and
// traced, so podsim show/set/trace work while it runs) or, without one, a state in memory.
class ModelHost {
  public:
    explicit ModelHost(const UhidOptions& options) : options_(options) {
        if (options.directory)
            bus_.emplace(*options.directory);
    }

    bool Change(const SimulatorDirectory::Change& change, std::string& error) {
        if (!bus_) {
            std::vector<std::string> trace;
            DeviceState changed = memory_;
            if (change(changed, trace))
                memory_ = std::move(changed);
            latest_ = memory_;
            return true;
        }
        return bus_->Update(
            options_.name,
            [&](DeviceState& device, std::vector<std::string>& trace) {
                bool keep = change(device, trace);
                latest_ = device;
                return keep;
            },
            error, fresh_);
    }

    void SetFresh(const DeviceState& fresh) {
        fresh_ = fresh;
        memory_ = fresh;
    }
    // The state as the last change left it.
    const DeviceState& Latest() const { return latest_; }

  private:
    const UhidOptions& options_;
    std::optional<SimulatorDirectory> bus_;
    std::optional<DeviceState> fresh_;
    DeviceState memory_;
    DeviceState latest_;
};

// The report IDs of the two collections when they share one device.
constexpr std::uint8_t kDataReportId = 1;
constexpr std::uint8_t kCommandReportId = 2;

struct UhidInterface {
    InterfaceKind kind = InterfaceKind::Data;
    bool bothCollections = false;  // the data and the command collection on this one device
    int fd = -1;
    bool created = false;  // UHID_CREATE2 went through
    bool started = false;
    std::string phys;  // unique per instance: how the hidraw node is found again in sysfs
};

const char* KindName(InterfaceKind kind) {
    return kind == InterfaceKind::Data ? "data" : "command";
}

std::string InterfaceName(const UhidInterface& interface) {
    return interface.bothCollections ? "data+command" : KindName(interface.kind);
}

// The collection a report ID reaches on a device with both.
std::optional<InterfaceKind> CollectionOf(std::uint8_t reportId) {
    if (reportId == kDataReportId)
        return InterfaceKind::Data;
    if (reportId == kCommandReportId)
        return InterfaceKind::Command;
    return std::nullopt;
}

// A Report ID item ahead of each collection numbers every report in it.
std::vector<std::uint8_t> DescriptorOf(const UhidInterface& interface, const DeviceState& device) {
    if (!interface.bothCollections)
        return ReportDescriptor(device, interface.kind);
    const std::vector<std::uint8_t> data = ReportDescriptor(device, InterfaceKind::Data);
    const std::vector<std::uint8_t> command = ReportDescriptor(device, InterfaceKind::Command);
    if (data.empty() || command.empty())
        return {};
    std::vector<std::uint8_t> out{0x85, kDataReportId};
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {0x85, kCommandReportId});
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

template <std::size_t N>
void CopyText(__u8 (&field)[N], const std::string& text) {
    std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

bool WriteEvent(int fd, const uhid_event& event, std::string& error) {
    ssize_t written;
    do {
        written = write(fd, &event, sizeof event);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof event)) {
        error = written < 0 ? std::strerror(errno) : "short write";
        return false;
    }
    return true;
}

// Each open of uhid is one device to be; closing the descriptor destroys it as well.
bool OpenUhid(UhidInterface& interface, const std::filesystem::path& path, std::string& error) {
    interface.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (interface.fd >= 0)
        return true;
    const int reason = errno;
    error = "cannot open " + path.string() + ": " + std::strerror(reason);
    if (reason == ENOENT || reason == ENODEV)
        error += "; load the uhid module first (modprobe uhid, as root)";
    else if (reason == EACCES || reason == EPERM)
        error += "; run podsim uhid as root, or give your user read-write access to it";
    return false;
}

bool CreateDevice(UhidInterface& interface, const DeviceState& device, const UhidOptions& options,
                  std::string& error) {
    std::vector<std::uint8_t> descriptor = DescriptorOf(interface, device);
    if (descriptor.empty() || descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        error = "no usable report descriptor for the " + InterfaceName(interface) + " interface";
        return false;
    }
    interface.phys = "uhid-" + std::to_string(getpid()) + "/" + InterfaceName(interface);

    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    CopyText(create.name,
             "Virtual " + std::string(ModelName(device.model)) + " " + InterfaceName(interface));
    CopyText(create.phys, interface.phys);
    CopyText(create.uniq, SerialText(device));
    create.rd_size = static_cast<__u16>(descriptor.size());
    create.bus = kBusUsb;
    create.vendor = VendorId(device.model);
    create.product = ProductId(device.model);
    create.version = kVersionNumber;
    create.country = 0;
    std::memcpy(create.rd_data, descriptor.data(), descriptor.size());
    if (WriteEvent(interface.fd, event, error)) {
        interface.created = true;
        return true;
    }
    error = "cannot create the " + InterfaceName(interface) + " device through " +
            options.uhidPath.string() + ": " + error;
    return false;
}

void DestroyDevice(UhidInterface& interface, std::ostream& err) {
    if (interface.fd < 0)
        return;
    if (interface.created) {
        uhid_event event{};
        event.type = UHID_DESTROY;
        std::string error;
        if (!WriteEvent(interface.fd, event, error))
            err << "podsim: destroying a uhid device: " << error << "\n";
    }
    // close() destroys the device too, so a failed UHID_DESTROY still removes it.
    if (close(interface.fd) != 0)
        err << ErrnoText("podsim: closing a uhid device") << "\n";
    interface.fd = -1;
    interface.created = false;
    interface.started = false;
}

// A sysfs file's text; "" when it cannot be read (the node is going away).
std::string ReadSmallFile(const std::filesystem::path& path) {
    platform::FileContents file;
    if (platform::ReadWholeFile(path, file))
        return "";
    return std::move(file.Text);
}

// UHID_CREATE2 returns before the kernel has added the HID device (that happens in a worker),
// so "ready" waits until the hidraw node with our phys string is visible.
bool HidrawNodeExists(const std::string& phys) {
    std::error_code ec;
    std::filesystem::directory_iterator it("/sys/class/hidraw", ec);
    if (ec)
        return false;
    const std::string needle = "HID_PHYS=" + phys + "\n";
    for (const auto& entry : it) {
        if (ReadSmallFile(entry.path() / "device" / "uevent").find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool Answer(const UhidInterface& interface, const uhid_event& reply, std::string& error) {
    if (WriteEvent(interface.fd, reply, error))
        return true;
    error = "answering a request to the " + InterfaceName(interface) + " device: " + error;
    return false;
}

// Answers one event read from an interface's uhid descriptor. False with a reason when the
// device file failed or uhid could not be answered.
bool AnswerEvent(UhidInterface& interface, const uhid_event& event, ModelHost& host,
                 std::ostream& err, std::string& error) {
    switch (event.type) {
        case UHID_START:
            interface.started = true;
            return true;
        case UHID_STOP:
            interface.started = false;
            return true;
        case UHID_OPEN:
        case UHID_CLOSE:
            return true;
        case UHID_OUTPUT: {
            const auto& output = event.u.output;
            if (output.rtype != UHID_OUTPUT_REPORT) {
                err << "podsim: " << InterfaceName(interface) << ": ignored a report of type "
                    << int(output.rtype) << "\n";
                return true;
            }
            // hidraw hands the report ID byte through to uhid (usbhid would strip a 0 ID), so
            // data[0] is the ID as the model expects it.
            std::vector<std::uint8_t> report(
                output.data, output.data + std::min<std::size_t>(output.size, UHID_DATA_MAX));
            std::optional<InterfaceKind> kind = interface.kind;
            if (interface.bothCollections) {
                kind = report.empty() ? std::nullopt : CollectionOf(report[0]);
                if (!kind) {
                    err << "podsim: " << InterfaceName(interface) << ": ignored an output report "
                        << (report.empty() ? std::string("without a report ID")
                                           : "with report ID " + std::to_string(report[0]))
                        << "\n";
                    return true;
                }
                // The model knows each collection as a device of its own, which numbers none.
                report[0] = 0;
            }
            bool taken = false;
            if (!host.Change(
                    [&](DeviceState& device, std::vector<std::string>& trace) {
                        taken = HandleOutputReport(device, *kind, report, trace);
                        return true;
                    },
                    error)) {
                return false;
            }
            // A write through hidraw has already succeeded by now; uhid cannot refuse it.
            if (!taken) {
                err << "podsim: " << KindName(*kind) << " interface refused an output "
                    << "report of " << output.size << " bytes\n";
            }
            return true;
        }
        case UHID_GET_REPORT: {
            const auto& request = event.u.get_report;
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = request.id;
            bool answered = false;
            std::vector<std::uint8_t> buffer;
            // A report ID that names no collection of this device gets no answer.
            const std::optional<InterfaceKind> kind =
                interface.bothCollections ? CollectionOf(request.rnum) : interface.kind;
            if (request.rtype == UHID_FEATURE_REPORT && kind) {
                if (!host.Change(
                        [&](DeviceState& device, std::vector<std::string>& trace) {
                            buffer.assign(static_cast<std::size_t>(std::clamp(
                                              device.knobs.featureLength, 1, UHID_DATA_MAX)),
                                          0);
                            buffer[0] = interface.bothCollections ? 0 : request.rnum;
                            answered = HandleFeatureRequest(device, *kind, buffer, trace);
                            return true;
                        },
                        error)) {
                    reply.u.get_report_reply.err = EIO;
                    std::string ignored;
                    WriteEvent(interface.fd, reply, ignored);  // the reader must not wait 5 s
                    return false;
                }
            }
            if (answered) {
                // Over uhid the reply carries the report ID itself in data[0].
                buffer[0] = request.rnum;
                reply.u.get_report_reply.size = static_cast<__u16>(buffer.size());
                std::memcpy(reply.u.get_report_reply.data, buffer.data(), buffer.size());
            } else {
                reply.u.get_report_reply.err = EIO;
            }
            return Answer(interface, reply, error);
        }
        case UHID_SET_REPORT: {
            // The pedometer has no settable feature report.
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            return Answer(interface, reply, error);
        }
        default:
            return true;
    }
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP));
}

// Which interface's next event to take, or none. uhid queues output reports without waiting
// for us (a hidraw write returns at once), and the two devices have a queue each, so the order
// between a header on the command interface and the block on the data interface is lost. The
// library never writes a block before its header, and never the next header before the block
// is out, so: while a block is due, its bytes come first; otherwise the header does. The data
// queue is looked at first: whatever it holds was written after anything the command queue
// holds at the second look.
UhidInterface* NextToRead(std::vector<UhidInterface>& interfaces, const DeviceState& device) {
    UhidInterface* data = nullptr;
    UhidInterface* command = nullptr;
    for (UhidInterface& interface : interfaces) {
        (interface.kind == InterfaceKind::Data ? data : command) = &interface;
    }
    bool dataReady = data && Readable(data->fd);
    bool commandReady = command && Readable(command->fd);
    bool blockDue = device.exchange.commandExpected > 0;
    if (blockDue)
        return dataReady ? data : commandReady ? command : nullptr;
    return commandReady ? command : dataReady ? data : nullptr;
}

// Blocks SIGINT and SIGTERM for the lifetime of the object and delivers them on a descriptor,
// so that they end the poll loop instead of the process; the old mask comes back afterwards.
class StopSignals {
  public:
    StopSignals() {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGINT);
        sigaddset(&mask, SIGTERM);
        if (sigprocmask(SIG_BLOCK, &mask, &old_) != 0)
            return;
        blocked_ = true;
        fd_ = signalfd(-1, &mask, SFD_CLOEXEC);
    }
    ~StopSignals() {
        if (fd_ >= 0)
            close(fd_);
        if (blocked_)
            sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    int Fd() const { return fd_; }

  private:
    sigset_t old_{};
    bool blocked_ = false;
    int fd_ = -1;
};

}  // namespace

namespace {

std::optional<UhidFailure> Failed(std::string message, bool badOptions = false) {
    return UhidFailure{badOptions, std::move(message)};
}

// The plug-in: the model and settings are checked before anything changes.
bool PlugInto(DeviceState& device, const UhidOptions& options, std::string& refusal) {
    if (options.model && device.model != *options.model) {
        const std::string model(ModelName(device.model));
        refusal = "device \"" + options.name + "\" is model " + model + ": start it with --model " +
                  model;
        return false;
    }
    DeviceState changed = device;
    for (const auto& [key, value] : options.settings) {
        if (!ApplySetting(changed, key, value, refusal))
            return false;
    }
    changed.plugged = true;
    ++changed.plugGeneration;
    changed.exchange = Exchange{};
    device = std::move(changed);
    return true;
}

DeviceState FreshDevice(const UhidOptions& options) {
    DeviceState fresh = MakeDevice(*options.model, options.seed.value_or(1));
    fresh.plugGeneration = 0;  // the plug-in counts the first one
    return fresh;
}

// The device as the plug-in will make it, worked out without writing anything.
std::optional<DeviceState> PlanDevice(const UhidOptions& options,
                                      std::optional<UhidFailure>& failure) {
    std::optional<DeviceState> device;
    if (options.directory) {
        SimulatorDirectory bus(*options.directory);
        std::error_code ec;
        if (std::filesystem::exists(bus.DevicePath(options.name), ec)) {
            std::string error;
            device = bus.Load(options.name, error);
            if (!device) {
                failure = Failed(error);
                return std::nullopt;
            }
        } else if (!options.model) {
            failure = Failed("no device \"" + options.name + "\" in " +
                             options.directory->string() + "; give --model RM270|KT410 to make it");
            return std::nullopt;
        }
    }
    if (!device)
        device = FreshDevice(options);
    std::string refusal;
    if (!PlugInto(*device, options, refusal)) {
        failure = Failed(refusal, true);
        return std::nullopt;
    }
    return device;
}

}  // namespace

std::optional<UhidFailure> RunUhidPedometer(const UhidOptions& options, std::ostream& out,
                                            std::ostream& err) {
    if (!options.model && !options.directory)
        return Failed("a device without a simulator directory wants --model", true);

    std::optional<UhidFailure> failure;
    const std::optional<DeviceState> planned = PlanDevice(options, failure);
    if (!planned)
        return failure;

    StopSignals stop;
    if (stop.Fd() < 0)
        return Failed(ErrnoText("cannot watch for SIGINT and SIGTERM"));

    // A device made without its command collection has one interface only, as on USB; one made
    // with both on one node has one kernel device, and so one queue in the order of writing.
    const bool oneNode = options.oneNode && planned->knobs.commandInterface;
    std::vector<UhidInterface> interfaces(planned->knobs.commandInterface && !oneNode ? 2 : 1);
    interfaces[0].kind = InterfaceKind::Data;
    interfaces[0].bothCollections = oneNode;
    if (interfaces.size() == 2)
        interfaces[1].kind = InterfaceKind::Command;
    auto destroyAll = [&] {
        for (UhidInterface& interface : interfaces)
            DestroyDevice(interface, err);
    };

    // Kernel devices first and the device file after them, so that a failure on the way leaves
    // no file that says plugged while nothing is there.
    std::string error;
    for (UhidInterface& interface : interfaces) {
        if (!OpenUhid(interface, options.uhidPath, error)) {
            destroyAll();
            return Failed(error);
        }
    }
    for (UhidInterface& interface : interfaces) {
        if (!CreateDevice(interface, *planned, options, error)) {
            destroyAll();
            return Failed(error);
        }
    }
    if (options.directory) {
        std::error_code ec;
        std::filesystem::create_directories(*options.directory, ec);
        if (ec) {
            destroyAll();
            return Failed("cannot make " + options.directory->string() + ": " + ec.message());
        }
    }

    ModelHost host(options);
    if (options.model)
        host.SetFresh(FreshDevice(options));
    std::string refusal;
    bool done =
        host.Change([&](DeviceState& device,
                        std::vector<std::string>&) { return PlugInto(device, options, refusal); },
                    error);
    if (!done || !refusal.empty()) {
        destroyAll();
        return done ? Failed(refusal, true) : Failed(error);
    }

    bool ready = false;
    bool present = true;
    for (;;) {
        std::vector<pollfd> fds{{stop.Fd(), POLLIN, 0}};
        for (const UhidInterface& interface : interfaces) {
            if (interface.fd >= 0)
                fds.push_back({interface.fd, POLLIN, 0});
        }
        int polled = poll(fds.data(), fds.size(), ready || !present ? -1 : 20);
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            failure = Failed(ErrnoText("waiting for uhid"));
            break;
        }
        if (fds[0].revents & POLLIN) {
            // Taken off the queue, or it would strike once the old mask is back.
            signalfd_siginfo signal{};
            if (read(stop.Fd(), &signal, sizeof signal) < 0)
                err << ErrnoText("podsim: reading the stop signal") << "\n";
            break;  // SIGINT or SIGTERM: unplug and leave
        }

        if (UhidInterface* next = NextToRead(interfaces, host.Latest())) {
            uhid_event event{};
            ssize_t got = read(next->fd, &event, sizeof event);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                failure = Failed(got < 0 ? ErrnoText("reading " + options.uhidPath.string())
                                         : "reading " + options.uhidPath.string() +
                                               ": end of file; the devices are gone");
                break;
            }
            if (!AnswerEvent(*next, event, host, err, error)) {
                failure = Failed(error);
                break;
            }
        }

        // A fault knob (or podsim unplug) took the device off the bus: so does the kernel.
        if (present && !host.Latest().plugged) {
            destroyAll();
            present = false;
            out << "unplugged" << std::endl;
        }
        if (!ready && present &&
            std::all_of(interfaces.begin(), interfaces.end(), [](const UhidInterface& i) {
                return i.started && HidrawNodeExists(i.phys);
            })) {
            ready = true;
            out << "ready" << std::endl;
        }
    }

    destroyAll();
    if (present) {
        // The devices have left the bus; the memory stays.
        done = host.Change(
            [](DeviceState& state, std::vector<std::string>&) {
                state.plugged = false;
                return true;
            },
            error);
        if (!done) {
            const std::string unplugFailure = "the device file still says plugged: " + error;
            failure = Failed(failure ? failure->message + "; " + unplugFailure : unplugFailure);
        }
    }
    return failure;
}

}  // namespace sim
