# Strict warnings for our own code; -Werror only when asked for (CI), never forced on users.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                    -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(POD_WERROR)
  add_compile_options(-Werror)
endif()
# In a unity build each source is included into a generated one, so GCC takes a class of a
# source's anonymous namespace for one defined in a header; the per-file build still warns.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
