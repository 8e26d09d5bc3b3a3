# Writes the desktop entry at install time, when the program's final place is known.
#   set(VARN_DESKTOP_TEMPLATE ...) set(VARN_DESKTOP_OUTPUT ...) set(VARN_BINDIR ...)
#   set(VARN_WINDOW_CLASS ...) include(VarnDesktopEntry.cmake)
# A launcher reads Exec as a command line: a prefix with spaces, quotes or a % sign must still
# name the one program, so the path is quoted and escaped as desktop entries require.

# Relative to the folder the install runs in, as the installed files themselves are.
get_filename_component(varn_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(IS_ABSOLUTE "${VARN_BINDIR}")
  set(varn_program "${VARN_BINDIR}/Varn")
else()
  set(varn_program "${varn_prefix}/${VARN_BINDIR}/Varn")
endif()

# A string value: backslashes and control characters as escapes.
function(varn_desktop_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One argument of Exec: quoted where it holds a reserved character, the quote's own specials
# escaped inside, then the string escapes over that, and % doubled so it is no field code.
set(varn_argument "${varn_program}")
if(varn_argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" varn_argument "${varn_argument}")
  string(REPLACE "\"" "\\\"" varn_argument "${varn_argument}")
  string(REPLACE "`" "\\`" varn_argument "${varn_argument}")
  string(REPLACE "$" "\\$" varn_argument "${varn_argument}")
  set(varn_argument "\"${varn_argument}\"")
endif()
varn_desktop_string("${varn_argument}" varn_argument)
string(REPLACE "%" "%%" VARN_EXEC_PROGRAM "${varn_argument}")
varn_desktop_string("${varn_program}" VARN_TRYEXEC_PROGRAM)

configure_file("${VARN_DESKTOP_TEMPLATE}" "${VARN_DESKTOP_OUTPUT}" @ONLY)
