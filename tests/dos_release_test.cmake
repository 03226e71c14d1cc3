# The DOS release's packing, with a stand-in for VXSWEEP.COM:
#   cmake -DSOURCE_DIR=DIR -DWORK_DIR=DIR -P dos_release_test.cmake
# Two packings, seconds apart and in other directories, give the same bytes;
# the zip holds the three 8.3 names and nothing else, the program's bytes
# unchanged and the texts as DOS text; texts that a DOS screen or a file
# list cannot show, and programs DOS cannot load, are refused, leaving no
# zip.  It reads the zip back with cmake alone.
cmake_minimum_required(VERSION 3.25)
set(script ${SOURCE_DIR}/cmake/dos-release.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

# Packs into `directory`; sets `variable` to the status and what it printed,
# its lines joined.
function(pack variable directory com manual file_id)
  file(MAKE_DIRECTORY ${directory})
  execute_process(COMMAND ${CMAKE_COMMAND} -DCOM=${com} -DOUTPUT_DIR=${directory} -DMANUAL=${manual}
                          -DFILE_ID=${file_id} -P ${script}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps a message's lines to fit its own width.
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  set(${variable} "${result}: ${output}" PARENT_SCOPE)
endfunction()

macro(fail text)
  list(APPEND failures "${text}")
endmacro()

# A program whose bytes a text conversion would change: LF, CR, Ctrl-Z, and
# bytes above 7Fh.
string(ASCII 180 76 205 33 10 13 26 255 com_bytes)
file(WRITE ${WORK_DIR}/VXSWEEP.COM "${com_bytes}")
set(manual ${SOURCE_DIR}/doc/vxsweep-dos.txt.in)
set(file_id ${SOURCE_DIR}/doc/file_id.diz.in)
file(STRINGS ${SOURCE_DIR}/packaging/changelog top LIMIT_COUNT 1)
string(REGEX REPLACE "^vxsweep \\(([0-9.]+)\\).*" "\\1" version "${top}")
set(zip vxsweep-${version}-dos.zip)

pack(first ${WORK_DIR}/first ${WORK_DIR}/VXSWEEP.COM ${manual} ${file_id})
# Past DOS's two-second time stamps.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2.1)
pack(second ${WORK_DIR}/second/deeper ${WORK_DIR}/VXSWEEP.COM ${manual} ${file_id})
if(NOT first MATCHES "^0: " OR NOT second MATCHES "^0: ")
  message(FATAL_ERROR "packing failed:\n${first}\n${second}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/first/${zip} ${WORK_DIR}/second/deeper/${zip}
                RESULT_VARIABLE differ)
if(differ)
  fail("two packings of the same sources differ")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${WORK_DIR}/first/${zip}
                OUTPUT_VARIABLE names RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT names STREQUAL "FILE_ID.DIZ\nVXSWEEP.COM\nVXSWEEP.TXT\n")
  fail("the zip holds other names (${result}):\n${names}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK_DIR}/first/${zip}
                WORKING_DIRECTORY ${WORK_DIR}/unpacked RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("the zip cannot be unpacked (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/VXSWEEP.COM ${WORK_DIR}/unpacked/VXSWEEP.COM
                RESULT_VARIABLE differ)
if(differ)
  fail("VXSWEEP.COM is not the program's bytes")
endif()
foreach(text VXSWEEP.TXT:79:1000 FILE_ID.DIZ:45:10)
  string(REPLACE ":" ";" text ${text})
  list(GET text 0 name)
  list(GET text 1 columns)
  list(GET text 2 most_lines)
  # As bytes, for the CRs, which file(READ) drops as text.
  file(READ ${WORK_DIR}/unpacked/${name} hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(JOIN bytes " " spaced)
  string(REGEX MATCHALL "0a" lfs "${spaced}")
  string(REGEX MATCHALL "0d" crs "${spaced}")
  string(REGEX MATCHALL "0d 0a" crlfs "${spaced}")
  list(LENGTH lfs lines)
  list(LENGTH crs cr_count)
  list(LENGTH crlfs crlf_count)
  set(bad ${bytes})
  list(FILTER bad EXCLUDE REGEX "^(0a|0d|[2-6][0-9a-f]|7[0-9a-e])$")
  file(READ ${WORK_DIR}/unpacked/${name} text)
  math(EXPR too_wide "${columns} + 1")
  string(REPEAT "[^\n]" ${too_wide} wide)
  if(lines EQUAL 0 OR NOT cr_count EQUAL lines OR NOT crlf_count EQUAL lines OR NOT spaced MATCHES "0d 0a$")
    fail("${name}: not every line ends with CR LF")
  elseif(lines GREATER most_lines)
    fail("${name}: ${lines} lines")
  elseif(bad)
    fail("${name}: holds bytes that are not printable ASCII: ${bad}")
  elseif(text MATCHES "${wide}")
    fail("${name}: a line is wider than ${columns}")
  elseif(text MATCHES "@[A-Z_]+@")
    fail("${name}: a configured name was left in it")
  endif()
endforeach()

# Texts and programs at and past the limits.  NAME|WHICH|TEXT|MESSAGE, where
# WHICH is manual, file_id or com, TEXT is made by the code below from its
# words, and MESSAGE is empty for one that is packed.
string(REPEAT "x" 79 columns_79)
string(REPEAT "x" 80 columns_80)
string(REPEAT "x" 45 columns_45)
string(REPEAT "x" 46 columns_46)
string(REPEAT "${columns_45}\n" 10 lines_10)
string(REPEAT "line\n" 11 lines_11)
string(REPEAT "x" 65280 com_65280)
string(REPEAT "x" 65281 com_65281)
string(ASCII 9 tab)
string(ASCII 195 169 e_acute)
set(cases
  "a manual line of 79 columns|manual|title\n${columns_79}\n|"
  "a manual line of 80 columns|manual|title\n${columns_80}\nend\n|line 2 is longer than 79 columns"
  "a tab in the manual|manual|a${tab}tab\n|line 1 holds the byte 09h"
  "a letter beyond ASCII|manual|one\ncaf${e_acute}\n|line 2 holds the byte c3h"
  "a CR line end in the manual|manual|one\ntwo\r\n|line 2 holds the byte 0dh"
  "a manual's last line without its end|manual|one\ntwo|its last line has no line end"
  "ten lines of 45 in FILE_ID.DIZ|file_id|${lines_10}|"
  "a line of 46 in FILE_ID.DIZ|file_id|${columns_46}\n|line 1 is longer than 45 columns"
  "eleven lines in FILE_ID.DIZ|file_id|${lines_11}|has 11 lines, more than 10"
  "a program that fills its segment|com|${com_65280}|"
  "a program past its segment|com|${com_65281}|a .COM holds 1 to 65280"
  "an empty program|com||a .COM holds 1 to 65280")
set(number 0)
foreach(case IN LISTS cases)
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 which)
  list(GET case 2 text)
  list(GET case 3 message)
  set(directory ${WORK_DIR}/case-${number})
  set(case_com ${WORK_DIR}/VXSWEEP.COM)
  set(case_manual ${manual})
  set(case_file_id ${file_id})
  set(source ${WORK_DIR}/case-${number}.${which})
  file(WRITE ${source} "${text}")
  set(case_${which} ${source})
  pack(packed ${directory} ${case_com} ${case_manual} ${case_file_id})
  if(message STREQUAL "")
    if(NOT packed MATCHES "^0: " OR NOT EXISTS ${directory}/${zip})
      fail("${name}: refused: ${packed}")
    endif()
  else()
    string(FIND "${packed}" "${message}" at)
    if(packed MATCHES "^0: " OR at LESS 0)
      fail("${name}: wanted a refusal saying \"${message}\", got: ${packed}")
    elseif(EXISTS ${directory}/${zip})
      fail("${name}: refused, but a zip was left")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
