# Armadillo as the target Armadillo::Armadillo, for our build and for the
# installed package alike. Run after find_package(Armadillo 11): CMake's
# FindArmadillo leaves plain variables and accepts any newer version, but the
# library reproduces Armadillo 11's error messages, so another major version
# sets fieldpot_ARMADILLO_ERROR instead of making the target.
if(NOT ARMADILLO_VERSION_MAJOR EQUAL 11)
  set(fieldpot_ARMADILLO_ERROR
      "fieldpot needs Armadillo 11 (its error messages are Armadillo 11's), found ${ARMADILLO_VERSION_STRING} in ${ARMADILLO_INCLUDE_DIRS}")
elseif(NOT TARGET Armadillo::Armadillo)
  add_library(Armadillo::Armadillo INTERFACE IMPORTED)
  set_target_properties(Armadillo::Armadillo PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ARMADILLO_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${ARMADILLO_LIBRARIES}")
endif()
