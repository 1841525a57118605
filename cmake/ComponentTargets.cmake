# component_target(<target>): the target's sources include the middleware's headers, so
# they compile as C++11 with GNU extensions (the middleware's headers declare the
# exceptions of their functions in throw(...) lists, which C++17 forbids). Whatever needs
# newer C++ lives in the algorithm libraries, reached through headers a C++11 unit can
# include.
function(component_target target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS ON)
endfunction()

# Every program with a component entry (<Name>Comp.cpp) must be a component_target; called
# once all folders are added, so that a new program cannot slip into C++17 unnoticed.
function(check_component_targets)
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(standard ${target} CXX_STANDARD)
      foreach(source ${sources})
        if(source MATCHES "Comp\\.cpp$" AND NOT standard EQUAL 11)
          message(FATAL_ERROR "${target} hosts a component (${source}): call component_target(${target})")
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
