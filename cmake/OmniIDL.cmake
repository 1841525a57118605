# omniidl_library(<target> IDL <files...> [INCLUDES <dirs...>] [DEPENDS <idl targets...>]
#                 [FLAGS <omniidl options...>])
# Compiles IDL files with omniidl's C++ backend (stubs, skeletons, type codes and any
# support) into a static library. Generated headers are <name>.hh in the target's
# binary directory, which is exported as an include directory.
find_program(OMNIIDL_EXECUTABLE omniidl REQUIRED)

function(omniidl_library target)
  cmake_parse_arguments(ARG "" "" "IDL;INCLUDES;DEPENDS;FLAGS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  set(include_flags)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND include_flags -I${dir})
  endforeach()
  set(sources)
  foreach(idl ${ARG_IDL})
    get_filename_component(abs ${idl} ABSOLUTE)
    get_filename_component(base ${idl} NAME_WE)
    set(generated ${out_dir}/${base}.hh ${out_dir}/${base}SK.cc ${out_dir}/${base}DynSK.cc)
    add_custom_command(
      OUTPUT ${generated}
      COMMAND ${OMNIIDL_EXECUTABLE} -bcxx -Wba ${ARG_FLAGS} -Wbh=.hh -Wbs=SK.cc -Wbd=DynSK.cc
              -Wbkeep_inc_path ${include_flags} -C${out_dir} ${abs}
      DEPENDS ${abs}
      COMMENT "omniidl ${base}"
      VERBATIM)
    list(APPEND sources ${out_dir}/${base}SK.cc ${out_dir}/${base}DynSK.cc)
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB ${ARG_DEPENDS})
  target_compile_options(${target} PRIVATE -w)
endfunction()
