#include <cstdlib>
#include <filesystem>
#include <map>

#include "rmdll/hid/backend.h"

namespace rmdll::hid {

namespace {

Backend* testOverride = nullptr;

// Open interfaces may outlive a change of the variable, so every backend made stays alive for
// the life of the process; there is one per simulator directory used.
std::map<std::string, std::unique_ptr<Backend>>& SimulatedBackends() {
    static std::map<std::string, std::unique_ptr<Backend>> backends;
    return backends;
}

Backend& BackendForDirectory(const std::string& directory) {
    std::unique_ptr<Backend>& backend = SimulatedBackends()[directory];
    if (!backend) {
        backend = CreateSimulatedBackend(directory);
    }
    return *backend;
}

Backend& PlatformBackend() {
    static const std::unique_ptr<Backend> backend = CreatePlatformBackend();
    return *backend;
}

}  // namespace

bool Backend::ReadAttributes(const std::string& path, Attributes& attributes) {
    const std::unique_ptr<Interface> device = Open(path);
    return device != nullptr && device->GetAttributes(attributes);
}

void OverrideBackendForTesting(Backend* backend) {
    testOverride = backend;
}

Backend& CurrentBackend() {
    if (testOverride != nullptr) {
        return *testOverride;
    }
    const char* directory = std::getenv("RMDLL_SIMULATOR");
    std::error_code error;
    if (directory != nullptr && std::filesystem::is_directory(directory, error)) {
        return BackendForDirectory(directory);
    }
    return PlatformBackend();
}

}  // namespace rmdll::hid
