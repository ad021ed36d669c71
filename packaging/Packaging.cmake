# `make package`: a Debian package (CPack's DEB generator) that installs the plug-ins where Linux
# hosts look for them, the Standalone and the renderer, as the distribution's own plug-ins do.
# The version is the project's (project() in the top CMakeLists.txt), which the plug-in formats
# also report to hosts.
include(GNUInstallDirs)

set(QUORVEL_ARTEFACTS_DIR ${CMAKE_BINARY_DIR}/Quorvel_artefacts/$<CONFIG>)
set(QUORVEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorvel)

# The plug-in bundles as built, each binary installed as a target so that it is stripped.
install(DIRECTORY ${QUORVEL_ARTEFACTS_DIR}/VST3/Quorvel.vst3 DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS
        PATTERN "*.so" EXCLUDE)
install(TARGETS Quorvel_VST3 LIBRARY DESTINATION lib/vst3/Quorvel.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux)
install(DIRECTORY ${QUORVEL_ARTEFACTS_DIR}/LV2/Quorvel.lv2 DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS
        PATTERN "*.so" EXCLUDE)
install(TARGETS Quorvel_LV2 LIBRARY DESTINATION lib/lv2/Quorvel.lv2)
install(PROGRAMS $<TARGET_FILE:Quorvel_Standalone> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quorvel)
install(TARGETS QuorvelRender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${QUORVEL_DOC_DIR})

# The changelog and the man pages (the renderer's from its --help), compressed as Debian wants them (gzip -9n: no name
# or time stamp inside, so the same input gives the same package).
find_program(QUORVEL_GZIP gzip REQUIRED)
find_program(QUORVEL_HELP2MAN help2man)
set(QUORVEL_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-files)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${QUORVEL_PACKAGE_DIR}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel.1 ${QUORVEL_PACKAGE_DIR}/quorvel.1 COPYONLY)
add_custom_command(OUTPUT ${QUORVEL_PACKAGE_DIR}/changelog.gz ${QUORVEL_PACKAGE_DIR}/quorvel.1.gz
    COMMAND ${QUORVEL_GZIP} -9nkf ${QUORVEL_PACKAGE_DIR}/changelog ${QUORVEL_PACKAGE_DIR}/quorvel.1
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_LIST_DIR}/quorvel.1
    VERBATIM)
set(QUORVEL_PACKAGE_DOCS ${QUORVEL_PACKAGE_DIR}/changelog.gz ${QUORVEL_PACKAGE_DIR}/quorvel.1.gz)
install(FILES ${QUORVEL_PACKAGE_DIR}/changelog.gz DESTINATION ${QUORVEL_DOC_DIR})
install(FILES ${QUORVEL_PACKAGE_DIR}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(QUORVEL_HELP2MAN)
    add_custom_command(OUTPUT ${QUORVEL_PACKAGE_DIR}/quorvel-render.1.gz
        COMMAND ${QUORVEL_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                --name="put an audio file through the Quorvel delay" --output=${QUORVEL_PACKAGE_DIR}/quorvel-render.1
                $<TARGET_FILE:QuorvelRender>
        COMMAND ${QUORVEL_GZIP} -9nf ${QUORVEL_PACKAGE_DIR}/quorvel-render.1
        DEPENDS QuorvelRender
        VERBATIM)
    list(APPEND QUORVEL_PACKAGE_DOCS ${QUORVEL_PACKAGE_DIR}/quorvel-render.1.gz)
    install(FILES ${QUORVEL_PACKAGE_DIR}/quorvel-render.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(WARNING "help2man not found: the package will have no man page (scripts/install-deps.sh installs it)")
endif()
add_custom_target(QuorvelPackageDocs ALL DEPENDS ${QUORVEL_PACKAGE_DOCS})

# The Standalone is installed under another name, so not as a target: strip it here, the way
# CPack strips the targets (CPACK_STRIP_FILES), with what Debian's own packaging also removes.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\")
    endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvel developers <dev@quorvel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo delay plug-in with drawn repeats (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION "Quorvel is a stereo delay whose echoes are drawn rather than set by
a feedback knob: for each channel a repeat curve gives the level of every
repeat and pitch steps transpose them, with Tape, Analog and Digital
characters, pre- and post-EQ, drive, width, ducking and a scope.
This package installs the VST3 plug-in, the LV2 plug-in, the standalone
application (quorvel) and an offline renderer (quorvel-render).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.org")
# Runtime dependencies worked out from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
