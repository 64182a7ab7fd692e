# Makes a fresh wine prefix at PREFIX for the tests that run tovrak.exe, and waits until wine has
# finished setting it up, so that no test sees a prefix still being written. Then starts its
# server for good: every wine test finds it running, rather than one starting it while the last
# one's server is on its way out. STOP=ON stops that server instead, once the tests are done.
set(ENV{WINEDEBUG} -all)
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
get_filename_component(wine_dir "${WINE}" DIRECTORY)
find_program(wineserver NAMES wineserver PATHS "${wine_dir}" /usr/lib/wine NO_DEFAULT_PATH)
if(STOP)
  if(wineserver)
    execute_process(COMMAND "${wineserver}" --kill)
  endif()
  return()
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${WINE}" wineboot --init COMMAND_ERROR_IS_FATAL ANY)
if(wineserver)
  execute_process(COMMAND "${wineserver}" --wait COMMAND_ERROR_IS_FATAL ANY)
  # The server goes on in the background: it must hold none of this process's streams.
  execute_process(COMMAND "${wineserver}" --persistent INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
