# Installing and exporting: each library folder calls fieldpot_component() for
# its target; the top-level CMakeLists.txt includes this file and, after the
# folders, calls fieldpot_install_package().
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FIELDPOT_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/fieldpot")

# Makes <target> (already aliased as fieldpot::<name>) the installed library
# fieldpot::<name>. Includes start at the repository root, and at the include
# folder once installed, which keeps the folder names: every header of the
# calling folder goes to include/<folder>/.
function(fieldpot_component target name)
  if(NOT TARGET fieldpot::${name})
    message(FATAL_ERROR "fieldpot_component: ${target} has no alias fieldpot::${name}")
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  # A header-only component has no build of its own: its includes are only
  # for those who link it.
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT fieldpotTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  install(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${folder}"
          FILES_MATCHING PATTERN "*.h")
endfunction()

# The CMake package (fieldpotConfig.cmake, its version file and the exported
# targets) and the core's pkg-config file.
function(fieldpot_install_package)
  install(EXPORT fieldpotTargets NAMESPACE fieldpot:: DESTINATION ${FIELDPOT_CMAKE_INSTALL_DIR})
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/fieldpotConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/fieldpotConfig.cmake" INSTALL_DESTINATION ${FIELDPOT_CMAKE_INSTALL_DIR})
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/fieldpotConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/fieldpotConfig.cmake" "${PROJECT_BINARY_DIR}/fieldpotConfigVersion.cmake"
                "${PROJECT_SOURCE_DIR}/cmake/fieldpotArmadillo.cmake"
          DESTINATION ${FIELDPOT_CMAKE_INSTALL_DIR})

  # The .pc file finds the prefix from its own place, so that an install to
  # another prefix (cmake --install --prefix) needs no reconfiguring.
  set(pkgconfig_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(FIELDPOT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH up "/prefix/${pkgconfig_dir}" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(FIELDPOT_PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(FIELDPOT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(FIELDPOT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/fieldpot.pc.in" "${PROJECT_BINARY_DIR}/fieldpot.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/fieldpot.pc" DESTINATION ${pkgconfig_dir})
endfunction()
