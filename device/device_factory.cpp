/*
 * Maps a model number to the class that speaks its commands, handing on how driver errors are
 * reported; Init is left to the caller.
 */
#include "device/device_factory.h"

#include <iterator>

#include "device/kt410.h"
#include "device/rm270.h"

std::unique_ptr<ORVDeviceClass> CreateDevice(std::uint8_t Model, TDriverErrorReport Report) {
    static_assert(std::size(kModels) == 2, "every model of the table needs its class here");
    if (Model == kRM270.Number)
        return std::make_unique<RM270Class>(Report);
    if (Model == kKT410.Number)
        return std::make_unique<KT410Class>(Report);
    return nullptr;
}
