# One step of the consumer tests (see CMakeLists.txt here); cmake -P with
# STEP, SOURCE_DIR, BUILD_DIR, WORK_DIR, PREFIX, INSTALL_LIBDIR, GENERATOR,
# MAKE_PROGRAM, C_COMPILER, CXX_COMPILER, BUILD_TYPE, C_FLAGS, CXX_FLAGS and
# LINK_FLAGS.
cmake_minimum_required(VERSION 3.25)

set(here "${CMAKE_CURRENT_LIST_DIR}")

# Runs a command from `dir`; fails the test with its output unless it succeeds.
function(run dir)
  string(JOIN " " shown ${ARGN})
  message(STATUS "${shown}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${shown}\n${out}\n${err}")
  endif()
endfunction()

# Runs `program` and compares its standard output with the file `expected`.
function(check_output program expected)
  execute_process(COMMAND "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ "${expected}" want)
  if(NOT status EQUAL 0 OR NOT out STREQUAL want)
    message(FATAL_ERROR "${program} (status ${status}) printed\n${out}${err}\nexpected\n${want}")
  endif()
  message(STATUS "${program} printed what ${expected} holds")
endfunction()

# Configures and builds the project in `source` in a fresh `binary` folder.
function(build_project source binary)
  file(REMOVE_RECURSE "${binary}")
  set(make_program)
  if(MAKE_PROGRAM)
    set(make_program "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  run("${WORK_DIR}" "${CMAKE_COMMAND}" -S "${source}" -B "${binary}" -G "${GENERATOR}" ${make_program}
      "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
      "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" ${ARGN})
  run("${WORK_DIR}" "${CMAKE_COMMAND}" --build "${binary}" -j2 --target layout_program)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run("${WORK_DIR}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${BUILD_TYPE}")
  foreach(file
      include/fieldpot/Potentials.h include/geometry/Homography.h include/search/BestFirstSearch.h
      include/featio/RecordFile.h include/scene/Scene.h
      ${INSTALL_LIBDIR}/libfieldpot.a ${INSTALL_LIBDIR}/libfieldpot_geometry.a
      ${INSTALL_LIBDIR}/libfieldpot_search.a ${INSTALL_LIBDIR}/libfieldpot_io.a
      ${INSTALL_LIBDIR}/libfieldpot_scene.a
      ${INSTALL_LIBDIR}/cmake/fieldpot/fieldpotConfig.cmake
      ${INSTALL_LIBDIR}/cmake/fieldpot/fieldpotConfigVersion.cmake
      ${INSTALL_LIBDIR}/cmake/fieldpot/fieldpotTargets.cmake
      ${INSTALL_LIBDIR}/pkgconfig/fieldpot.pc)
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "cmake --install did not install ${file}")
    endif()
  endforeach()
  # Test and benchmark helpers are not part of the package.
  file(GLOB_RECURSE stray "${PREFIX}/include/tests/*" "${PREFIX}/include/bench/*" "${PREFIX}/include/fuzz/*")
  if(stray)
    message(FATAL_ERROR "installed headers that are not the libraries': ${stray}")
  endif()

elseif(STEP STREQUAL "find_package")
  set(binary "${WORK_DIR}/find_package")
  build_project("${here}/find_package" "${binary}" "-DCMAKE_PREFIX_PATH=${PREFIX}")
  # The package came from the prefix just installed, not from elsewhere.
  file(STRINGS "${binary}/CMakeCache.txt" found REGEX "^fieldpot_DIR:")
  if(NOT found MATCHES "=${PREFIX}/")
    message(FATAL_ERROR "find_package(fieldpot) did not use ${PREFIX}: ${found}")
  endif()
  check_output("${binary}/layout_program" "${here}/layout_program.txt")

elseif(STEP STREQUAL "add_subdirectory")
  set(binary "${WORK_DIR}/add_subdirectory")
  build_project("${here}/add_subdirectory" "${binary}" "-DFIELDPOT_SOURCE_DIR=${SOURCE_DIR}")
  check_output("${binary}/layout_program" "${here}/layout_program.txt")

elseif(STEP STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${INSTALL_LIBDIR}/pkgconfig")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs fieldpot RESULT_VARIABLE status
                  OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs fieldpot failed: ${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The include folder is named from the .pc file's place (prefix/lib/pkgconfig/../..).
  set(include_dir)
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-I(.*)")
      file(REAL_PATH "${CMAKE_MATCH_1}" dir)
      list(APPEND include_dir "${dir}")
    endif()
  endforeach()
  file(REAL_PATH "${PREFIX}/include" want_include)
  if(NOT want_include IN_LIST include_dir)
    message(FATAL_ERROR "pkg-config --cflags fieldpot gave no -I for ${PREFIX}/include: ${flags}")
  endif()
  foreach(want -DARMA_PRINT_EXCEPTIONS -lfieldpot -larmadillo)
    if(NOT want IN_LIST flags)
      message(FATAL_ERROR "pkg-config --cflags --libs fieldpot gave ${flags}, without ${want}")
    endif()
  endforeach()
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
  set(program "${WORK_DIR}/core_program")
  file(REMOVE "${program}")
  run("${WORK_DIR}" "${CXX_COMPILER}" -std=c++17 ${extra} "${here}/core_program.cpp" -o "${program}" ${flags})
  check_output("${program}" "${here}/core_program.txt")

else()
  message(FATAL_ERROR "Consumer.cmake: unknown STEP \"${STEP}\"")
endif()
