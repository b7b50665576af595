# tests/layer_includes.cmake: fails when a source file includes a header of a
# higher layer. Run as `cmake -DROOT=<source root> -P layer_includes.cmake`.
#
# Every area of the layout has a rank in the order the subsystems build on
# one another; a file may include headers of its own rank or below. Two
# departures from the subsystem order: the rasteriser and bitmaps rank just
# above the player core, below the SWF reader and the display list that draw
# with them; the events API ranks below the display API, whose objects are
# event dispatchers. Areas
# that do not exist yet are ranked too, so the rule holds from their first
# file. The parts of vm/ above the core (compiled-code runtime, builtin
# classes, regular expressions, E4X) form one library whose parts call one
# another: they share a rank, above the core they stand on. tools/, tests/,
# bench/ and fuzz/ stand outside the layers: they may include any area, and
# no area may include them. Includes that name no file of the source tree
# (system and generated headers) are not checked, but for Xlib's: only the
# sprax executable's window includes them, so that no library of the runtime
# depends on a display server.

cmake_minimum_required(VERSION 3.25)

# area rank: tens follow the subsystem numbers.
set(LAYER_RANKS
  gc 10
  platform/host 15        # stand-ins for the platform's frameworks
  vm/core 20
  vm/runtime 30
  vm/builtins 30
  vm/regexp 30
  vm/e4x 30
  player/core 70
  render 75               # rasteriser, bitmaps, surfaces and GPU compositing:
                          # it draws for the SWF reader and the display list,
                          # which declare nothing it needs but the player's
                          # services; what it needs of display objects it
                          # asks through interfaces it declares
  player/swf 80
  player/display 90
  api/events 125          # every display object is an event dispatcher: the
                          # display API builds on the events API, which asks
                          # what it needs of display objects through virtual
                          # operations the display classes replace
  api/display 130
  text 150                # glyphs, text fields, fonts and layout
  net/transport 190
  api/net 200
  api/shaders 205         # shader jobs fill the data classes' ByteArrays
  media 210
  net/rtmfp 215           # an "rtmfp:" connection's host: the RTMP engine
                          # runs it and answers it through an interface
                          # declared here
  net/rtmp 220
  api/net/streaming 225   # NetConnection and NetStream: their native
                          # halves subclass the streaming client's core
                          # connection and stream, which make them through
                          # factories these install
  api/media 227           # Sound, SoundChannel, Video and the microphone play
                          # through the mixer and show or feed the streams of
                          # NetStream
  api/net/groups 230      # NetGroup: its core group lives with the
                          # connections of the streaming client, which
                          # list and end their groups
  api/files 250
  sql 260
  api/sql 265
  api/desktop 270
  api/system 280
  api/display/loader 285  # Loader and LoaderInfo load through the network
                          # streams and the request classes into domains
                          # of the system API
  api/text 287            # text fields show inline images through Loaders
  older 290
  platform/ios 300        # the application shell over everything
)
set(OUTSIDE_LAYERS tools tests bench fuzz)
set(XLIB_USERS platform/ios/app/x11_window.cpp)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source root> -P layer_includes.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The area of a path relative to ROOT: the longest listed prefix; "" if none.
function(area_of path out_area)
  set(best "")
  list(LENGTH LAYER_RANKS n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    list(GET LAYER_RANKS ${i} area)
    string(LENGTH "${area}" len)
    string(LENGTH "${best}" best_len)
    if(path MATCHES "^${area}/" AND len GREATER best_len)
      set(best "${area}")
    endif()
  endforeach()
  if(best STREQUAL "")
    foreach(area IN LISTS OUTSIDE_LAYERS)
      if(path MATCHES "^${area}/")
        set(best "${area}")
      endif()
    endforeach()
  endif()
  set(${out_area} "${best}" PARENT_SCOPE)
endfunction()

function(rank_of area out_rank)
  list(FIND LAYER_RANKS "${area}" at)
  if(at EQUAL -1)
    set(${out_rank} "" PARENT_SCOPE)
  else()
    math(EXPR at "${at} + 1")
    list(GET LAYER_RANKS ${at} rank)
    set(${out_rank} "${rank}" PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
set(checked 0)
list(LENGTH LAYER_RANKS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET LAYER_RANKS ${i} area)
  if(NOT IS_DIRECTORY "${ROOT}/${area}")
    continue()
  endif()
  rank_of("${area}" rank)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}"
       "${ROOT}/${area}/*.h" "${ROOT}/${area}/*.hpp" "${ROOT}/${area}/*.c"
       "${ROOT}/${area}/*.cc" "${ROOT}/${area}/*.cpp" "${ROOT}/${area}/*.inc"
       "${ROOT}/${area}/*.mm")
  foreach(source IN LISTS sources)
    # A nested area is checked under its own rank.
    area_of("${source}" own)
    if(NOT own STREQUAL area)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT source IN_LIST XLIB_USERS)
      file(STRINGS "${ROOT}/${source}" xlib REGEX "^[ \t]*#[ \t]*include[ \t]*<X11/")
      if(xlib)
        string(APPEND violations "  ${source}: Xlib (only the sprax executable's window may include it)\n")
      endif()
    endif()
    get_filename_component(dir "${source}" DIRECTORY)
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(EXISTS "${ROOT}/${dir}/${included}")
        get_filename_component(target "${ROOT}/${dir}/${included}" ABSOLUTE)
        file(RELATIVE_PATH target "${ROOT}" "${target}")
      elseif(EXISTS "${ROOT}/${included}")
        set(target "${included}")
      else()
        continue()
      endif()
      area_of("${target}" target_area)
      if(target_area STREQUAL "" OR target_area STREQUAL area)
        continue()
      endif()
      if(target_area IN_LIST OUTSIDE_LAYERS)
        string(APPEND violations "  ${source}: ${included} (${target_area}/ is outside the layers)\n")
        continue()
      endif()
      rank_of("${target_area}" target_rank)
      if(target_rank GREATER rank)
        string(APPEND violations "  ${source}: ${included} (${area} must not include ${target_area})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT violations STREQUAL "")
  message(FATAL_ERROR "includes of a higher layer:\n${violations}")
endif()
message(STATUS "layer includes: ${checked} files checked, none includes a higher layer")
