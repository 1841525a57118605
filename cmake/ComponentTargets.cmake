# component_target(<target>): the target's sources include the middleware's headers, so
# they compile as C++11 with GNU extensions (the middleware's headers carry exception
# specifications that C++17 forbids). Whatever needs newer C++ lives in the algorithm
# libraries, reached through headers a C++11 unit can include.
function(component_target target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS ON)
endfunction()
