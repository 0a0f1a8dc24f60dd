# nlohmann-json for a cross-build: the host's header-only package (header_only_package.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../header_only_package.cmake)
pod_header_only_package(nlohmann_json nlohmann_json::nlohmann_json /usr/include/nlohmann json.hpp)
