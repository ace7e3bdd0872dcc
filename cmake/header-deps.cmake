# Header-only dependencies for a cross build: Boost and nlohmann/json from the build machine's
# include folder, exposed through a folder that links to those two trees and nothing else.
# Pointing the cross compiler at the whole system include folder would pull in glibc headers.
set(NORVANE_HEADER_SOURCE "/usr/include" CACHE PATH "Folder holding boost/ and nlohmann/")

set(_dir "${CMAKE_BINARY_DIR}/deps-include")
file(MAKE_DIRECTORY "${_dir}")
foreach(_tree boost nlohmann)
  if(NOT EXISTS "${NORVANE_HEADER_SOURCE}/${_tree}")
    message(FATAL_ERROR "${NORVANE_HEADER_SOURCE}/${_tree} is missing; install libboost-dev and nlohmann-json3-dev")
  endif()
  if(NOT IS_SYMLINK "${_dir}/${_tree}")
    file(CREATE_LINK "${NORVANE_HEADER_SOURCE}/${_tree}" "${_dir}/${_tree}" SYMBOLIC)
  endif()
endforeach()

file(STRINGS "${NORVANE_HEADER_SOURCE}/boost/version.hpp" _line REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" _boost "${_line}")
if(_boost LESS 107000)
  message(FATAL_ERROR "Boost 1.70 or newer is needed (found ${_boost})")
endif()

add_library(Boost::headers INTERFACE IMPORTED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
# -isystem: warnings inside these headers are theirs, not the host's.
set_target_properties(Boost::headers nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_dir}"
  INTERFACE_INCLUDE_DIRECTORIES "${_dir}")
