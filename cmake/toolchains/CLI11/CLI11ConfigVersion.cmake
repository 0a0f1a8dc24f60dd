# The host package's version and its compatibility rule.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
