# Strict warnings for our own code; -Werror only when asked for (CI), never forced on users.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                    -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(POD_WERROR)
  add_compile_options(-Werror)
endif()
