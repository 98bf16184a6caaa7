# The profile of the optimized release zelno, run at build time: builds the instrumented
# zelno in BUILD_DIR/pgo-train (incrementally), and when it is newer than the last profile,
# runs it over the training pages under a few option sets and copies the profile of each of
# its objects beside the object of the same relative path in this build, where GCC looks.
#   -DSOURCE_DIR, -DBUILD_DIR, -DCXX, -DCXX_FLAGS, -DGENERATOR: of this build
#   -DPAGES=<pages, |-separated> -DOBJECTS=<zelno's objects here, |-separated>
#   -DSTAMP=<file touched when a profile is in place>
foreach(var SOURCE_DIR BUILD_DIR CXX GENERATOR PAGES OBJECTS STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "train.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" PAGES "${PAGES}")
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
set(train_dir "${BUILD_DIR}/pgo-train")

# Runs a command (its standard output kept quiet); a failure fails the build.
function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "train.cmake: ${command} failed (${status})")
  endif()
endfunction()

# The build around this one may be make with a job server it does not hand down.
set(ENV{MAKEFLAGS} "")
if(NOT EXISTS "${train_dir}/CMakeCache.txt")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${train_dir}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DZELNO_TRAINING=ON
      -DZELNO_TESTS=OFF)
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run(${CMAKE_COMMAND} --build "${train_dir}" --target zelno --parallel ${cores})
set(train "${train_dir}/zelno")
if(EXISTS "${STAMP}" AND NOT "${train}" IS_NEWER_THAN "${STAMP}")
  return()
endif()

set(profiles)
foreach(obj IN LISTS OBJECTS)
  file(RELATIVE_PATH rel "${BUILD_DIR}" "${obj}")
  string(REGEX REPLACE "\\.o(bj)?$" ".gcda" rel "${rel}")
  list(APPEND profiles "${rel}")
  file(REMOVE "${train_dir}/${rel}") # profiles add up run after run; training starts afresh
endforeach()

# The common road (the default and a quiet report), clean-up, indenting, XML output, the body
# alone and the report alone.
set(option_sets "" "-q --show-warnings no" "-c" "-i" "-asxml" "-b" "-e")
foreach(shown IN LISTS option_sets)
  separate_arguments(args UNIX_COMMAND "${shown}")
  execute_process(COMMAND "${train}" --force-output yes ${args} ${PAGES}
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
  # 0, 1 and 2 tell of the pages (clean, warnings, errors); anything else is a failure.
  if(NOT status MATCHES "^[012]$")
    message(FATAL_ERROR "train.cmake: the training run of zelno ${shown} ended with ${status}")
  endif()
endforeach()

foreach(rel IN LISTS profiles)
  if(EXISTS "${train_dir}/${rel}")
    run(${CMAKE_COMMAND} -E copy "${train_dir}/${rel}" "${BUILD_DIR}/${rel}")
  else()
    file(REMOVE "${BUILD_DIR}/${rel}") # no code of that object ran
  endif()
endforeach()
file(TOUCH "${STAMP}")
