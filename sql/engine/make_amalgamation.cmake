# sql/engine/make_amalgamation.cmake: makes the SQL engine's amalgamation
# (sqlite3.c and sqlite3.h) from Debian's sqlite3 source package. Run by the
# build as
#   cmake -DARCHIVES=<dir> -DVERSION=<debian version> -DPATCHES=<dir> -DOUT=<dir> -P make_amalgamation.cmake
# It unpacks the upstream tarball and Debian's packaging, applies Debian's
# patch series and then ours (PATCHES/series), and makes the amalgamation
# with the tree's own configure and make (tclsh runs its generators).
cmake_minimum_required(VERSION 3.25)

# Made amalgamations are kept in a machine-wide cache (CACHE, when given),
# keyed by the source version, this script and the patch series: every build
# tree and clone of the machine then makes it once.
if(DEFINED CACHE AND NOT CACHE STREQUAL "")
  file(GLOB _patches ${PATCHES}/*)
  list(SORT _patches)
  set(_key "${VERSION}")
  foreach(_file IN ITEMS ${CMAKE_CURRENT_LIST_FILE} ${_patches})
    file(SHA256 ${_file} _sum)
    get_filename_component(_name ${_file} NAME)
    string(APPEND _key ":${_name}=${_sum}")
  endforeach()
  string(SHA256 _key "${_key}")
  set(cached ${CACHE}/${_key})
  if(EXISTS ${cached}/sqlite3.c AND EXISTS ${cached}/sqlite3.h)
    file(COPY ${cached}/sqlite3.c ${cached}/sqlite3.h DESTINATION ${OUT})
    # The copies keep the cache's times; the build wants them newer than the
    # patches that made them.
    file(TOUCH ${OUT}/sqlite3.c ${OUT}/sqlite3.h)
    return()
  endif()
endif()

string(REGEX REPLACE "-[^-]*$" "" upstream "${VERSION}")
set(orig ${ARCHIVES}/sqlite3_${upstream}.orig.tar.xz)
set(debian ${ARCHIVES}/sqlite3_${VERSION}.debian.tar.xz)
foreach(file IN ITEMS ${orig} ${debian})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: run fetch_sql_engine_source of .ci/install_packages.sh")
  endif()
endforeach()

set(work ${OUT}/tree)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${orig} WORKING_DIRECTORY ${work}
                COMMAND_ERROR_IS_FATAL ANY)
set(tree ${work}/sqlite3-${upstream})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${debian} WORKING_DIRECTORY ${tree}
                COMMAND_ERROR_IS_FATAL ANY)

function(apply_series dir)
  file(STRINGS ${dir}/series lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" name)
    if(name STREQUAL "" OR name MATCHES "^#")
      continue()
    endif()
    execute_process(COMMAND patch -p1 -s --no-backup-if-mismatch -i ${dir}/${name}
                    WORKING_DIRECTORY ${tree} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "patch ${dir}/${name} does not apply")
    endif()
  endforeach()
endfunction()
apply_series(${tree}/debian/patches)
apply_series(${PATCHES})

# The generators are host tools: built with the system compiler and no
# flags of the preset (sanitizers, coverage).
set(build ${work}/build)
file(MAKE_DIRECTORY ${build})
execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=cc CFLAGS=-O1 LDFLAGS=
                        sh ${tree}/configure --disable-tcl --disable-readline
                WORKING_DIRECTORY ${build} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure of the SQL engine's source failed")
endif()
execute_process(COMMAND make sqlite3.c WORKING_DIRECTORY ${build} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making the SQL engine's amalgamation failed")
endif()
file(COPY ${build}/sqlite3.c ${build}/sqlite3.h DESTINATION ${OUT})
if(DEFINED cached)
  # Filled beside its final name and renamed, so that a build running at the
  # same time never copies half a file.
  string(RANDOM LENGTH 12 _suffix)
  file(MAKE_DIRECTORY ${cached}.${_suffix})
  file(COPY ${build}/sqlite3.c ${build}/sqlite3.h DESTINATION ${cached}.${_suffix})
  file(RENAME ${cached}.${_suffix} ${cached} RESULT _renamed)
  file(REMOVE_RECURSE ${cached}.${_suffix})
endif()
file(REMOVE_RECURSE ${work})
