# The component runtime the programs build on (RTM_RUNTIME):
#   bundled  the runtime of rtm/ (default);
#   openrtm  an installed OpenRTM-aist 1.1.x (the target series), 1.2.x or 2.0.x, found
#            through its pkg-config module (openrtm-aist, openrtm2) or rtm-config
#            (rtm2-config). The system's IDL is compiled with the IDL flags the
#            installation reports, and the runtime's own tests are left out.
# Either way the components link the targets rtm and rtm_idl.
set(RTM_RUNTIME bundled CACHE STRING "Component runtime: bundled (rtm/) or openrtm (installed OpenRTM-aist 1.1.x, 1.2.x, 2.0.x)")
set_property(CACHE RTM_RUNTIME PROPERTY STRINGS bundled openrtm)
if(NOT RTM_RUNTIME STREQUAL "bundled" AND NOT RTM_RUNTIME STREQUAL "openrtm")
  message(FATAL_ERROR "RTM_RUNTIME is \"${RTM_RUNTIME}\": it is bundled or openrtm")
endif()
set(RTM_IDL_FLAGS "")

# Keeps the tokens of a flag list that are flags: an installation can carry a bare
# directory among them, which the compiler or linker would take for a file.
function(rtm_keep_flags out)
  set(kept)
  foreach(token ${ARGN})
    if(token MATCHES "^-")
      list(APPEND kept "${token}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

if(RTM_RUNTIME STREQUAL "openrtm")
  # The 2.0 series names its module openrtm2 and its tool rtm2-config.
  foreach(module openrtm-aist openrtm2)
    pkg_check_modules(OPENRTM QUIET ${module})
    if(OPENRTM_FOUND)
      set(openrtm_module ${module})
      break()
    endif()
  endforeach()
  if(OPENRTM_FOUND)
    set(openrtm_source "pkg-config module ${openrtm_module}")
    set(openrtm_version "${OPENRTM_VERSION}")
    set(openrtm_cflags ${OPENRTM_CFLAGS})
    set(openrtm_libs ${OPENRTM_LDFLAGS})
    pkg_get_variable(openrtm_idlflags ${openrtm_module} rtm_idlflags)
    pkg_get_variable(openrtm_idlc ${openrtm_module} rtm_idlc)
  else()
    find_program(RTM_CONFIG_EXECUTABLE NAMES rtm-config rtm2-config)
    if(NOT RTM_CONFIG_EXECUTABLE)
      message(FATAL_ERROR
        "RTM_RUNTIME=openrtm: no OpenRTM-aist installation found (neither the pkg-config module "
        "openrtm-aist or openrtm2 nor rtm-config or rtm2-config on the PATH). Install "
        "OpenRTM-aist 1.1.x, set PKG_CONFIG_PATH "
        "or PATH to it, or configure with -DRTM_RUNTIME=bundled.")
    endif()
    set(openrtm_source "${RTM_CONFIG_EXECUTABLE}")
    foreach(query version cflags libs idlflags idlc)
      execute_process(COMMAND ${RTM_CONFIG_EXECUTABLE} --${query}
        OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(answer "")
      endif()
      separate_arguments(answer UNIX_COMMAND "${answer}")
      set(openrtm_${query} ${answer})
    endforeach()
  endif()
  if(NOT openrtm_version MATCHES "^(1\\.[12]|2\\.0)(\\.|$)")
    message(FATAL_ERROR
      "RTM_RUNTIME=openrtm: ${openrtm_source} reports OpenRTM-aist \"${openrtm_version}\"; "
      "the programs build on the 1.1 series (the target), 1.2 and 2.0.")
  endif()
  separate_arguments(openrtm_idlflags UNIX_COMMAND "${openrtm_idlflags}")
  rtm_keep_flags(openrtm_cflags ${openrtm_cflags})
  rtm_keep_flags(openrtm_libs ${openrtm_libs})
  # The IDL flags name the backend and its options; the file names are this build's own.
  rtm_keep_flags(RTM_IDL_FLAGS ${openrtm_idlflags})
  list(REMOVE_ITEM RTM_IDL_FLAGS -bcxx -Wba)
  if(openrtm_idlc)
    find_program(OMNIIDL_EXECUTABLE NAMES ${openrtm_idlc} REQUIRED)
  endif()
  message(STATUS "OpenRTM-aist ${openrtm_version} from ${openrtm_source}")
  message(STATUS "  compile flags: ${openrtm_cflags}")
  message(STATUS "  link flags: ${openrtm_libs}")
  message(STATUS "  IDL flags: ${RTM_IDL_FLAGS}")

  # An installation outside the linker's standard places (a prefix of the user's own) is
  # found again at run time through an rpath to each library directory it names.
  foreach(flag IN LISTS openrtm_libs)
    if(flag MATCHES "^-L(.+)$")
      get_filename_component(library_dir "${CMAKE_MATCH_1}" ABSOLUTE)
      list(APPEND openrtm_libs "-Wl,-rpath,${library_dir}")
    endif()
  endforeach()

  # The installation's headers are the middleware's, not ours: included as system headers,
  # their warnings stay out of a build that turns warnings into errors.
  set(openrtm_include_dirs)
  set(openrtm_other_cflags)
  foreach(flag IN LISTS openrtm_cflags)
    if(flag MATCHES "^-I(.+)$")
      get_filename_component(include_dir "${CMAKE_MATCH_1}" ABSOLUTE)
      list(APPEND openrtm_include_dirs "${include_dir}")
    else()
      list(APPEND openrtm_other_cflags "${flag}")
    endif()
  endforeach()

  add_library(rtm INTERFACE)
  target_include_directories(rtm SYSTEM INTERFACE ${openrtm_include_dirs})
  target_compile_options(rtm INTERFACE ${openrtm_other_cflags})
  target_link_libraries(rtm INTERFACE ${openrtm_libs} PkgConfig::OMNIORB Threads::Threads)
  # The middleware's library carries the stubs of its own IDL.
  add_library(rtm_idl INTERFACE)
  target_link_libraries(rtm_idl INTERFACE rtm)
endif()
