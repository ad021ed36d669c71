# quorvel-lv2-description against the text JUCE's LV2 helper writes: the helper is run afresh on
# a copy of the built plug-in binary, and the mend must give the built bundle's files; for each
# change of shape below it must refuse, and leave the files as they were.
# Arguments: HELPER (juce_lv2_helper), TOOL (quorvel-lv2-description), BUNDLE (the built
# Quorvel.lv2), WORK (a scratch folder).
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
file(GLOB binary "${BUNDLE}/*.so")
set(generated "${WORK}/generated/Quorvel.lv2")
file(COPY ${binary} DESTINATION "${generated}")
file(GLOB copied "${generated}/*.so")
execute_process(COMMAND "${HELPER}" "${copied}" RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${generated}/dsp.ttl")
    message(FATAL_ERROR "JUCE's LV2 helper did not write the description (exit ${result})")
endif()

# Runs the tool on a copy of the generated bundle whose FILE had FIND replaced by REPLACE.
function(run_case name file find replace expect_success)
    set(dir "${WORK}/${name}/Quorvel.lv2")
    file(COPY "${generated}/dsp.ttl" "${generated}/manifest.ttl" DESTINATION "${dir}")
    file(READ "${dir}/${file}" text)
    if(NOT find STREQUAL "")
        string(FIND "${text}" "${find}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${name}: the generated ${file} has no \"${find}\" to change")
        endif()
        string(REPLACE "${find}" "${replace}" text "${text}")
        file(WRITE "${dir}/${file}" "${text}")
    endif()
    file(READ "${dir}/dsp.ttl" dsp_before)
    file(READ "${dir}/manifest.ttl" manifest_before)

    execute_process(COMMAND "${TOOL}" "${dir}" RESULT_VARIABLE result ERROR_VARIABLE errors)
    file(READ "${dir}/dsp.ttl" dsp_after)
    file(READ "${dir}/manifest.ttl" manifest_after)
    if(expect_success)
        file(READ "${BUNDLE}/dsp.ttl" dsp_built)
        file(READ "${BUNDLE}/manifest.ttl" manifest_built)
        if(NOT result EQUAL 0 OR NOT dsp_after STREQUAL dsp_built OR NOT manifest_after STREQUAL manifest_built)
            message(FATAL_ERROR "${name}: the mend failed or differs from the built bundle's (exit ${result}): ${errors}")
        endif()
    elseif(result EQUAL 0 OR NOT dsp_after STREQUAL dsp_before OR NOT manifest_after STREQUAL manifest_before)
        message(FATAL_ERROR "${name}: the changed text was accepted or the files were touched (exit ${result})")
    endif()
    message("${name}: ok ${errors}")
endfunction()

set(tab "\t")
run_case(as-generated dsp.ttl "" "" TRUE)
# Scale points already on the plain range (a JUCE that mends this itself): refused, to be looked at.
run_case(plain-scale-points dsp.ttl "rdfs:label \"Analog\" ;\n${tab}${tab}rdf:value 0.5 ;" "rdfs:label \"Analog\" ;\n${tab}${tab}rdf:value 1 ;" FALSE)
run_case(missing-scale-point dsp.ttl "], [\n${tab}${tab}rdfs:label \"Digital\" ;\n${tab}${tab}rdf:value 1 ;\n${tab}]" "]" FALSE)
run_case(other-range dsp.ttl "lv2:maximum 2000 ." "lv2:maximum 4000 ." FALSE)
run_case(unknown-parameter dsp.ttl "plug:mix\n" "plug:extra\n${tab}a lv2:Parameter ;\n${tab}rdfs:label \"Extra\" .\n\nplug:mix\n" FALSE)
run_case(missing-parameter dsp.ttl "plug:mix\n${tab}a lv2:Parameter ;\n${tab}rdfs:label \"Mix\" ;\n${tab}rdfs:range atom:Float ;\n${tab}lv2:default 35 ;\n${tab}lv2:minimum 0 ;\n${tab}lv2:maximum 100 .\n\n" "" FALSE)
run_case(other-preset manifest.ttl "rdfs:label \"\" ;" "rdfs:label \"Init\" ;" FALSE)
file(REMOVE_RECURSE "${WORK}")
