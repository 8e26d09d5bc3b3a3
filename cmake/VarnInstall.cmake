# What `cmake --install` puts in place: the programs, the desktop entry with the audio types
# and the project type it opens, the project type itself (shared-mime-info) and the icon in the
# hicolor theme. After an install that is not staged (no DESTDIR), the desktop's databases of
# types, programs and icons are brought up to date where their tools are there.

include(GNUInstallDirs)

install(TARGETS Varn VarnMusicAnalysis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The window manager knows the program's windows by the application's name.
file(STRINGS ${CMAKE_SOURCE_DIR}/app/ProgramIdentity.h name_line REGEX "applicationName = \"")
string(REGEX REPLACE ".*applicationName = \"([^\"]*)\".*" "\\1" window_class "${name_line}")

set(desktop ${CMAKE_SOURCE_DIR}/resources/desktop)
set(icon_sizes 16 24 32 48 64 128 256)

add_executable(VarnIconWriter ${desktop}/IconWriter.cpp)
target_link_libraries(VarnIconWriter PRIVATE varn_juce_gui)
target_include_directories(VarnIconWriter PRIVATE ${CMAKE_SOURCE_DIR})

set(icon_folder ${CMAKE_BINARY_DIR}/generated/icons)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs ${icon_folder}/${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND VarnIconWriter ${desktop}/varn.svg ${icon_folder} ${icon_sizes}
  DEPENDS VarnIconWriter ${desktop}/varn.svg
  COMMENT "Drawing the program's icon"
  VERBATIM)
add_custom_target(varn_desktop_icons ALL DEPENDS ${icon_pngs})

# The program's icon also stands for its projects in file managers (the type's icon name).
foreach(size IN LISTS icon_sizes)
  install(FILES ${icon_folder}/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME varn.png)
  install(FILES ${icon_folder}/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes
          RENAME application-x-varn-project.png)
endforeach()
install(FILES ${desktop}/varn.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${desktop}/varn.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        RENAME application-x-varn-project.svg)
install(FILES ${desktop}/varn-project.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# Manual pages, made from each program's own --help and --version so they never differ.
find_program(VARN_HELP2MAN help2man)
if(VARN_HELP2MAN)
  set(man_folder ${CMAKE_BINARY_DIR}/generated/man)
  add_custom_command(OUTPUT ${man_folder}/Varn.1 ${man_folder}/VarnMusicAnalysis.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_folder}
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${VARN_HELP2MAN} --no-info --section=1
            "--name=audio editor" --output=${man_folder}/Varn.1 $<TARGET_FILE:Varn>
    COMMAND ${VARN_HELP2MAN} --no-info --section=1 "--name=analyse the tempo, sections and keys of an audio file"
            --output=${man_folder}/VarnMusicAnalysis.1 $<TARGET_FILE:VarnMusicAnalysis>
    DEPENDS Varn VarnMusicAnalysis
    COMMENT "Writing the manual pages"
    VERBATIM)
  add_custom_target(varn_man_pages ALL DEPENDS ${man_folder}/Varn.1 ${man_folder}/VarnMusicAnalysis.1)
  install(FILES ${man_folder}/Varn.1 ${man_folder}/VarnMusicAnalysis.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual pages (scripts/setup installs it)")
endif()

# The entry names the installed program by its full path, known only when installing.
install(CODE "
  set(VARN_DESKTOP_TEMPLATE \"${desktop}/varn.desktop.in\")
  set(VARN_DESKTOP_OUTPUT \"${CMAKE_BINARY_DIR}/generated/varn.desktop\")
  set(VARN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(VARN_WINDOW_CLASS \"${window_class}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/VarnDesktopEntry.cmake\")
")
install(FILES ${CMAKE_BINARY_DIR}/generated/varn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    find_program(update_icons gtk-update-icon-cache)
    if(update_mime)
      execute_process(COMMAND \${update_mime} \"\${share}/mime\")
    endif()
    if(update_desktop)
      execute_process(COMMAND \${update_desktop} \"\${share}/applications\")
    endif()
    if(update_icons AND EXISTS \"\${share}/icons/hicolor/index.theme\")
      execute_process(COMMAND \${update_icons} -q -t \"\${share}/icons/hicolor\")
    endif()
  endif()
")
