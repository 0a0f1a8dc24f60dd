#include "platform/files.h"

namespace platform {

namespace {

// As many as the Linux kernel follows before it gives ELOOP.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::error_code ResolveSymbolicLinks(const std::filesystem::path& path,
                                     std::filesystem::path& target) {
    std::filesystem::path current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(current, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            target = current;  // a file still to be made, where the write will make it
            return {};
        }
        if (error)
            return error;
        if (status.type() != std::filesystem::file_type::symlink) {
            target = current;
            return {};
        }
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error)
            return error;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

}  // namespace platform
