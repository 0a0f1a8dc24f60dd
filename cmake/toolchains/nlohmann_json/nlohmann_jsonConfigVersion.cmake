# The host package's version and its compatibility rule.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
