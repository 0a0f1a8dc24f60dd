#pragma once

#include <cstdint>
#include <memory>

#include "core/models.h"
#include "device/orv_device.h"

// A new device object of the class for model number `Model`, not yet initialised; nullptr for a
// number that names no model, so that the caller keeps what it has.
std::unique_ptr<ORVDeviceClass> CreateDevice(std::uint8_t Model,
                                             TDriverErrorReport Report = TDriverErrorReport::Box);
