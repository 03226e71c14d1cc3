# Makes the DOS release for a board's file area:
#   cmake -DCOM=PATH/VXSWEEP.COM [-DOUTPUT_DIR=DIR] -P cmake/dos-release.cmake
# writes DIR/vxsweep-VERSION-dos.zip (DIR is the current directory unless
# given) holding FILE_ID.DIZ, VXSWEEP.COM and VXSWEEP.TXT.
#
# The texts are kept as plain text with LF line ends (doc/vxsweep-dos.txt.in,
# doc/file_id.diz.in, configured with the version) and go into the zip as DOS
# text: CR LF, ASCII only, at most 79 columns for the manual, which a DOS
# screen shows without wrapping, and at most 10 lines of 45 for FILE_ID.DIZ,
# which is what board software shows in a file list.  A text that does not
# fit stops the packing.  MANUAL and FILE_ID may name other sources.
#
# The zip is written here, byte by byte, rather than by an archiver: the
# archivers at hand put the packer's user and group and the local time zone
# into every entry, so the same sources gave other bytes on another machine.
# Entries are stored, not compressed, which every DOS unzipper reads, in the
# order of their names, each with the date and time of the changelog's
# latest entry as its DOS time stamp, and nothing else of the machine.  The
# version comes from the same entry, which the build checks is the
# project's.
#
# The bytes are put into the file by printf, the one POSIX utility used.
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT DEFINED COM)
  message(FATAL_ERROR "dos-release.cmake: give the program as -DCOM=PATH/VXSWEEP.COM")
endif()
if(NOT DEFINED OUTPUT_DIR)
  set(OUTPUT_DIR .)
endif()
if(NOT DEFINED MANUAL)
  set(MANUAL ${source_dir}/doc/vxsweep-dos.txt.in)
endif()
if(NOT DEFINED FILE_ID)
  set(FILE_ID ${source_dir}/doc/file_id.diz.in)
endif()

# A .COM is loaded at 0100h of one 64 KiB segment.
set(COM_MOST_BYTES 65280)

# --- The version and the time stamp, from the changelog's latest entry.
file(STRINGS ${source_dir}/packaging/changelog changelog)
list(GET changelog 0 changelog_top)
if(NOT changelog_top MATCHES "^vxsweep \\(([0-9.]+)\\) ")
  message(FATAL_ERROR "packaging/changelog begins with no version: ${changelog_top}")
endif()
set(PROJECT_VERSION ${CMAKE_MATCH_1})
set(signed "")
foreach(line IN LISTS changelog)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9])")
    set(signed ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5} ${CMAKE_MATCH_6})
    break()
  endif()
endforeach()
if(NOT signed)
  message(FATAL_ERROR "packaging/changelog: its latest entry has no signature line with a date")
endif()
list(GET signed 0 day)
list(GET signed 1 month_name)
list(GET signed 2 year)
list(GET signed 3 hour)
list(GET signed 4 minute)
list(GET signed 5 second)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month_name} month)
if(month LESS 0)
  message(FATAL_ERROR "packaging/changelog: no month is called ${month_name}")
endif()
math(EXPR month "${month} + 1")
# DOS counts years from 1980 and seconds in twos.
math(EXPR dos_date "((${year} - 1980) << 9) | (${month} << 5) | ${day}")
math(EXPR dos_time "(${hour} << 11) | (${minute} << 5) | (${second} / 2)")

# --- The texts.

# Sets `variable` to the text configured from `source`, as DOS text, once it
# is found printable ASCII with LF line ends, every line ended, at most
# `columns` wide and, if `lines` is not 0, at most `lines` lines.
function(dos_text variable source columns lines)
  # Read as bytes first: file(READ) as text would drop a CR before an LF
  # and stop at a NUL.
  file(READ ${source} hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(bad ${bytes})
  list(FILTER bad EXCLUDE REGEX "^(0a|[2-6][0-9a-f]|7[0-9a-e])$")
  if(bad)
    list(GET bad 0 byte)
    list(FIND bytes ${byte} at)
    list(SUBLIST bytes 0 ${at} before)
    list(FILTER before INCLUDE REGEX "^0a$")
    list(LENGTH before line)
    math(EXPR line "${line} + 1")
    message(FATAL_ERROR "${source}: line ${line} holds the byte ${byte}h, which is not printable ASCII:"
                        " keep it ASCII, with LF line ends and without tabs")
  endif()
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  if(NOT text MATCHES "\n$")
    message(FATAL_ERROR "${source}: its last line has no line end, or it is empty")
  endif()
  math(EXPR too_wide "${columns} + 1")
  string(REPEAT "[^\n]" ${too_wide} wide)
  if(text MATCHES "${wide}")
    string(FIND "${text}" "${CMAKE_MATCH_0}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX REPLACE "[^\n]" "" ends "${before}")
    string(LENGTH "${ends}" line)
    math(EXPR line "${line} + 1")
    message(FATAL_ERROR "${source}: line ${line} is longer than ${columns} columns")
  endif()
  string(REGEX REPLACE "[^\n]" "" ends "${text}")
  string(LENGTH "${ends}" count)
  if(lines AND count GREATER lines)
    message(FATAL_ERROR "${source}: has ${count} lines, more than ${lines}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

dos_text(manual ${MANUAL} 79 0)
dos_text(file_id ${FILE_ID} 45 10)

file(SIZE ${COM} com_size)
if(com_size EQUAL 0 OR com_size GREATER COM_MOST_BYTES)
  message(FATAL_ERROR "${COM}: ${com_size} bytes; a .COM holds 1 to ${COM_MOST_BYTES}")
endif()

# --- The zip.  Every byte is held as two hex digits, as file(READ HEX) gives
# them, in a list.

set(zip_name vxsweep-${PROJECT_VERSION}-dos.zip)
set(staging ${OUTPUT_DIR}/${zip_name}.files)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
file(WRITE ${staging}/FILE_ID.DIZ "${file_id}")
file(WRITE ${staging}/VXSWEEP.TXT "${manual}")
file(COPY_FILE ${COM} ${staging}/VXSWEEP.COM)
# In the order of their names.
set(entries FILE_ID.DIZ VXSWEEP.COM VXSWEEP.TXT)

# The table of the CRC-32 that zip takes (reflected, polynomial EDB88320h).
foreach(n RANGE 255)
  set(c ${n})
  foreach(bit RANGE 7)
    math(EXPR c "(${c} >> 1) ^ (0xEDB88320 & -(${c} & 1))")
  endforeach()
  math(EXPR crc_${n} "${c} & 0xFFFFFFFF")
endforeach()

# Appends to list `variable` the `count` bytes of `value`, least first.
function(zip_number variable count value)
  set(bytes ${${variable}})
  foreach(n RANGE 1 ${count})
    math(EXPR byte "${value} & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${byte}" 2 -1 byte)
    string(LENGTH "${byte}" digits)
    if(digits EQUAL 1)
      set(byte 0${byte})
    endif()
    list(APPEND bytes ${byte})
    math(EXPR value "${value} >> 8")
  endforeach()
  set(${variable} ${bytes} PARENT_SCOPE)
endfunction()

# Appends to list `variable` the bytes of the text `name`.
function(zip_name_bytes variable name)
  string(HEX "${name}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(${variable} ${${variable}} ${bytes} PARENT_SCOPE)
endfunction()

# The fields a local header and the central directory share, from the
# version needed to the length of the name.
function(zip_common variable crc size name)
  set(bytes ${${variable}})
  zip_number(bytes 2 10) # version 1.0 needed: stored
  zip_number(bytes 2 0) # no flags
  zip_number(bytes 2 0) # stored
  zip_number(bytes 2 ${dos_time})
  zip_number(bytes 2 ${dos_date})
  zip_number(bytes 4 ${crc})
  zip_number(bytes 4 ${size}) # compressed
  zip_number(bytes 4 ${size})
  string(LENGTH "${name}" length)
  zip_number(bytes 2 ${length})
  set(${variable} ${bytes} PARENT_SCOPE)
endfunction()

set(zip "")
set(directory "")
foreach(name IN LISTS entries)
  file(READ ${staging}/${name} hex HEX)
  string(REGEX MATCHALL ".." data "${hex}")
  set(crc 0xFFFFFFFF)
  foreach(byte IN LISTS data)
    math(EXPR index "(${crc} ^ 0x${byte}) & 0xFF")
    math(EXPR crc "(${crc} >> 8) ^ ${crc_${index}}")
  endforeach()
  math(EXPR crc "${crc} ^ 0xFFFFFFFF")
  list(LENGTH data size)
  list(LENGTH zip offset)

  zip_number(zip 4 0x04034B50)
  zip_common(zip ${crc} ${size} ${name})
  zip_number(zip 2 0) # no extra field
  zip_name_bytes(zip ${name})
  list(APPEND zip ${data})

  zip_number(directory 4 0x02014B50)
  zip_number(directory 2 10) # made by version 1.0, for MS-DOS
  zip_common(directory ${crc} ${size} ${name})
  zip_number(directory 2 0) # no extra field
  zip_number(directory 2 0) # no comment
  zip_number(directory 2 0) # on disk 0
  zip_number(directory 2 0) # no internal attributes
  zip_number(directory 4 0) # no DOS attributes
  zip_number(directory 4 ${offset})
  zip_name_bytes(directory ${name})
endforeach()
list(LENGTH zip directory_offset)
list(LENGTH directory directory_size)
list(LENGTH entries count)
list(APPEND zip ${directory})
zip_number(zip 4 0x06054B50)
zip_number(zip 2 0) # this disk
zip_number(zip 2 0) # the directory's disk
zip_number(zip 2 ${count})
zip_number(zip 2 ${count})
zip_number(zip 4 ${directory_size})
zip_number(zip 4 ${directory_offset})
zip_number(zip 2 0) # no comment

# printf's %b takes \0NNN for the byte of octal NNN; an argument is kept well
# below the 128 KiB the system lets one have.
foreach(n RANGE 255)
  math(EXPR hex "${n}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 hex)
  if(n LESS 16)
    set(hex 0${hex})
  endif()
  math(EXPR octal "(${n} >> 6) * 100 + ((${n} >> 3) & 7) * 10 + (${n} & 7)")
  set(octal_${hex} ${octal})
endforeach()
set(arguments "")
set(argument "")
set(in_argument 0)
foreach(byte IN LISTS zip)
  string(APPEND argument "\\0${octal_${byte}}")
  math(EXPR in_argument "${in_argument} + 1")
  if(in_argument EQUAL 4096)
    list(APPEND arguments "${argument}")
    set(argument "")
    set(in_argument 0)
  endif()
endforeach()
list(APPEND arguments "${argument}")
find_program(printf printf REQUIRED)
execute_process(COMMAND ${printf} %b ${arguments}
                OUTPUT_FILE ${OUTPUT_DIR}/${zip_name}.part
                RESULT_VARIABLE result)
list(LENGTH zip zip_size)
file(SIZE ${OUTPUT_DIR}/${zip_name}.part written)
if(NOT result EQUAL 0 OR NOT written EQUAL zip_size)
  message(FATAL_ERROR "${OUTPUT_DIR}/${zip_name}: printf wrote ${written} of ${zip_size} bytes (${result})")
endif()
file(RENAME ${OUTPUT_DIR}/${zip_name}.part ${OUTPUT_DIR}/${zip_name})
file(REMOVE_RECURSE ${staging})
message(STATUS "${OUTPUT_DIR}/${zip_name}: ${count} files, ${zip_size} bytes")
