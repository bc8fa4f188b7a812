# Settings names have one home, core/settings/setting_keys.h. Fails when
#  - a value is defined there twice (two names for one section or key), or
#  - a source under core/, ui/ or app/ passes a string literal as a section
#    or key name to the INI reader or writer (TIniFile), to the option
#    readers of the catalogue, or to the sessions' sound lookup.
# Default values and written values may be literals; only the name
# arguments are looked at.
# Usage: cmake -DROOT=<source dir> [-DKEYS=<catalogue header>] -P check_setting_keys.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED KEYS)
  set(KEYS ${ROOT}/core/settings/setting_keys.h)
endif()
if(NOT EXISTS ${KEYS})
  message(FATAL_ERROR "no catalogue at ${KEYS}")
endif()

set(bad "")

# 1. Each value once in the catalogue.
file(STRINGS ${KEYS} defs REGEX "constexpr const char\\* k[A-Za-z0-9_]+ = \"")
list(LENGTH defs ndefs)
if(ndefs LESS 10)
  message(FATAL_ERROR "${KEYS}: only ${ndefs} names read; the definition form has changed, update this check")
endif()
set(seen "")
foreach(d ${defs})
  string(REGEX MATCH "(k[A-Za-z0-9_]+) = \"([^\"]*)\"" _ "${d}")
  set(name ${CMAKE_MATCH_1})
  set(value "${CMAKE_MATCH_2}")
  string(MAKE_C_IDENTIFIER "v_${value}" id)
  if(DEFINED seen_${id})
    list(APPEND bad "${KEYS}: \"${value}\" is defined twice (${seen_${id}} and ${name})")
  else()
    set(seen_${id} ${name})
  endif()
endforeach()

# 2. No literal names outside it.
# One argument: plain tokens, a string literal, or a call nested two deep.
set(arg "([^,;()\"]|\"[^\"]*\"|\\(([^();]|\\([^();]*\\))*\\))*")
# Functions whose first one or two arguments are names.
set(direct "readString|readInteger|readBool|readFloat|writeString|writeInteger|writeBool|writeFloat|sectionExists|valueExists|deleteKey|eraseSection|readSection|readSectionValues|renameSection|findOption|soundPath|cContactFile::value")
# Functions that take the file first, then the names.
set(withfile "readOptionBool|readOptionInt|readOptionString|loadFontRecord|saveFontRecord|readColumnLayout|writeColumnLayout")
set(call_direct "(^|[^A-Za-z0-9_])(${direct})[ \t\r\n]*\\(${arg}(,${arg})?")
set(call_withfile "(^|[^A-Za-z0-9_])(${withfile})[ \t\r\n]*\\(${arg},${arg}(,${arg})?")

file(GLOB_RECURSE files ${ROOT}/core/*.h ${ROOT}/core/*.cpp ${ROOT}/ui/*.h ${ROOT}/ui/*.cpp
     ${ROOT}/app/*.h ${ROOT}/app/*.cpp)
list(LENGTH files nfiles)
if(nfiles EQUAL 0)
  message(FATAL_ERROR "no sources under ${ROOT}")
endif()
foreach(f ${files})
  file(RELATIVE_PATH rel ${ROOT} ${f})
  file(READ ${f} text)
  # Brackets would split CMake lists, and comments are not calls.
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  foreach(form call_direct call_withfile)
    string(REGEX MATCHALL "${${form}}" calls "${text}")
    # Matches come in order: each is looked for after the one before, so a
    # repeated call gets its own line number.
    set(rest "${text}")
    set(line 1)
    foreach(c ${calls})
      string(FIND "${rest}" "${c}" at)
      string(SUBSTRING "${rest}" 0 ${at} before)
      string(REGEX MATCHALL "\n" nl "${before}")
      list(LENGTH nl n)
      math(EXPR start "${line} + ${n}")
      string(REGEX MATCHALL "\n" nl "${c}")
      list(LENGTH nl n)
      math(EXPR line "${start} + ${n}")
      string(LENGTH "${c}" len)
      math(EXPR at "${at} + ${len}")
      string(SUBSTRING "${rest}" ${at} -1 rest)
      # The name arguments (the match stops after them) hold a literal.
      if(c MATCHES "\"")
        string(REGEX REPLACE "^[^A-Za-z]+" "" c "${c}")
        string(REGEX REPLACE "[ \t\r\n]+" " " c "${c}")
        list(APPEND bad "${rel}:${start}: ${c} (a literal settings name: use its constant in core/settings/setting_keys.h)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad)
  # One finding a line, unwrapped, so a test can match it.
  foreach(b ${bad})
    message(NOTICE "${b}")
  endforeach()
  list(LENGTH bad n)
  message(FATAL_ERROR "${n} settings names outside their catalogue or defined twice in it")
endif()
message(STATUS "settings names: ${ndefs} in the catalogue, none defined twice, no literal names in ${nfiles} sources")
