# `quorvel-host render` on the build tree's VST3: a phrase of plucks, with a state saved by
# quorvel-render, must come out of the bundle as long as it went in, changed by the echoes, and
# as a file of exactly the shape quorvel-render writes for the same settings.
# Arguments: HOST (quorvel-host), RENDER (quorvel-render), BUNDLE (the built Quorvel.vst3),
# WORK (a scratch folder).
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}${err}")
    endif()
endfunction()

run("${RENDER}" --generate-plucks plucks.wav --float)
run("${RENDER}" plucks.wav direct.wav --set mode=Analog --set mix=70 --set sync=off --set timeL=230
    --set timeR=310 --set pingPong=on --save-state settings.state --block 512 --float --tail 0)
run("${HOST}" render "${BUNDLE}" settings.state plucks.wav hosted.wav)

file(SIZE "${WORK}/direct.wav" direct_size)
file(SIZE "${WORK}/hosted.wav" hosted_size)
if(NOT direct_size EQUAL hosted_size)
    message(FATAL_ERROR "the bundle wrote ${hosted_size} bytes, quorvel-render ${direct_size}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/plucks.wav" "${WORK}/hosted.wav" RESULT_VARIABLE same)
if(same EQUAL 0)
    message(FATAL_ERROR "the bundle returned the plucks unchanged: no echoes")
endif()
message(STATUS "rendered through ${BUNDLE}: ${hosted_size} bytes")
