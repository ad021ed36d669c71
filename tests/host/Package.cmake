# The Debian package as a user gets it: built with CPack from the build tree, checked by lintian
# (no errors), unpacked into a scratch folder (not installed), and the plug-ins and the renderer
# run from there.
# Arguments: BUILD_DIR (the configured and built tree), HOST (quorvel-host), WORK (a scratch folder).
cmake_minimum_required(VERSION 3.22)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    message("$ ${ARGN}\n${output}${errors}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (exit ${result}): ${ARGN}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
run(${CMAKE_CPACK_COMMAND} -G DEB -B "${WORK}" --config "${BUILD_DIR}/CPackConfig.cmake")
file(GLOB package "${WORK}/quorvel_*.deb")
list(LENGTH package count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${WORK}, found: ${package}")
endif()

run(lintian --fail-on error --no-tag-display-limit "${package}")

# Dependencies come from the binaries: the libraries they link must be named.
run(dpkg-deb --field "${package}" Depends)
foreach(library libc6 libstdc\\+\\+6 libsoundtouch libfreetype)
    if(NOT output MATCHES "${library}")
        message(FATAL_ERROR "Depends lacks ${library}: ${output}")
    endif()
endforeach()

set(root "${WORK}/root")
run(dpkg-deb --extract "${package}" "${root}")
foreach(path usr/lib/vst3/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so usr/lib/lv2/Quorvel.lv2/manifest.ttl
             usr/bin/quorvel usr/bin/quorvel-render usr/share/applications/quorvel.desktop
             usr/share/doc/quorvel/README.md usr/share/doc/quorvel/copyright usr/share/doc/quorvel/changelog.gz
             usr/share/man/man1/quorvel-render.1.gz usr/share/man/man1/quorvel.1.gz)
    if(NOT EXISTS "${root}/${path}")
        message(FATAL_ERROR "the package has no /${path}")
    endif()
endforeach()

# One version: the package's is the one the plug-in reports to a host.
run(dpkg-deb --field "${package}" Version)
string(STRIP "${output}" version)
run("${HOST}" info "${root}/usr/lib/vst3/Quorvel.vst3")
if(NOT output MATCHES "version +${version}\n")
    message(FATAL_ERROR "the VST3 does not report the package's version ${version}")
endif()
run("${HOST}" check "${root}/usr/lib/vst3/Quorvel.vst3")
run("${HOST}" check "${root}/usr/lib/lv2/Quorvel.lv2")
run("${root}/usr/bin/quorvel-render" --generate-plucks "${WORK}/plucks.wav")
run("${root}/usr/bin/quorvel-render" "${WORK}/plucks.wav" "${WORK}/plucks-quorvel.wav" --set mix=50)
if(NOT EXISTS "${WORK}/plucks-quorvel.wav")
    message(FATAL_ERROR "the unpacked renderer wrote nothing")
endif()
file(REMOVE_RECURSE "${WORK}")
