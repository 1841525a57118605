# Configures SOURCE in WORK with a runtime choice that cannot work and expects one clear
# error: CASE missing (openrtm without an installation), wrong-series (an installation of
# another series), unknown (a value that names no runtime). CASE found: an rtm-config of
# the 1.1 series whose flags carry bare directories; configuring succeeds with the flags
# alone.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin)
set(search_path "${WORK}/bin:/usr/bin:/bin")
find_program(installed_rtm_config rtm-config)
execute_process(COMMAND pkg-config --exists openrtm-aist RESULT_VARIABLE no_module)
if(installed_rtm_config OR no_module EQUAL 0)
  message("an OpenRTM-aist installation is present; its absence cannot be tried here")
  cmake_language(EXIT 77)
endif()

set(runtime openrtm)
if(CASE STREQUAL "missing")
  set(expected "no OpenRTM-aist installation found")
elseif(CASE STREQUAL "wrong-series")
  file(WRITE ${WORK}/bin/rtm-config "#!/bin/sh\ntest \"$1\" = --version && echo 1.0.0\n")
  file(CHMOD ${WORK}/bin/rtm-config PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(expected "reports OpenRTM-aist \"1.0.0\"; the programs build on the 1.1 series \\(the target\\), 1.2 and 2.0")
elseif(CASE STREQUAL "found")
  file(WRITE ${WORK}/bin/rtm-config [[#!/bin/sh
case "$1" in
  --version) echo 1.1.2 ;;
  --cflags) echo "-I/opt/rtm/include /opt/rtm/bare -DRTM_TEST" ;;
  --libs) echo "-L/opt/rtm/lib -lRTC /usr/lib/x86_64-linux-gnu -pthread -Wl,--as-needed" ;;
  --idlflags) echo "-bcxx -Wba -nf -I/opt/rtm/idl" ;;
  --idlc) echo omniidl ;;
esac
]])
  file(CHMOD ${WORK}/bin/rtm-config PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH= PATH=${search_path}
            ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DRTM_RUNTIME=openrtm
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  foreach(line "OpenRTM-aist 1.1.2 from ${WORK}/bin/rtm-config"
               "compile flags: -I/opt/rtm/include;-DRTM_TEST\n"
               "link flags: -L/opt/rtm/lib;-lRTC;-pthread;-Wl,--as-needed\n"
               "IDL flags: -nf;-I/opt/rtm/idl\n")
    if(NOT output MATCHES "${line}")
      message(FATAL_ERROR "configure answered ${result} without \"${line}\":\n${output}\n${errors}")
    endif()
  endforeach()
  if(NOT result EQUAL 0 OR EXISTS ${WORK}/build/rtm)
    message(FATAL_ERROR "configure answered ${result}, or added the bundled runtime:\n${errors}")
  endif()
  return()
else()
  set(runtime orbix)
  set(expected "RTM_RUNTIME is \"orbix\": it is bundled or openrtm")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH= PATH=${search_path}
          ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DRTM_RUNTIME=${runtime}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REGEX MATCHALL "CMake Error" error_count "${errors}")
list(LENGTH error_count error_count)
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}")
if(result EQUAL 0 OR NOT error_count EQUAL 1 OR NOT flat MATCHES "${expected}")
  message(FATAL_ERROR "configure answered ${result} with ${error_count} errors:\n${errors}")
endif()
