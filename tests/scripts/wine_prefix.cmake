# Makes a fresh wine prefix at PREFIX for the tests that run tovrak.exe, and waits until wine has
# finished setting it up, so that no test sees a prefix still being written.
file(REMOVE_RECURSE "${PREFIX}")
set(ENV{WINEDEBUG} -all)
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND "${WINE}" wineboot --init COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(wine_dir "${WINE}" DIRECTORY)
find_program(wineserver NAMES wineserver PATHS "${wine_dir}" /usr/lib/wine NO_DEFAULT_PATH)
if(wineserver)
  execute_process(COMMAND "${wineserver}" --wait COMMAND_ERROR_IS_FATAL ANY)
endif()
