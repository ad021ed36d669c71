# `quorvel-host check` on the build tree's LV2 bundle, run for a made-up user whose ~/.lv2 holds
# something the host must not load in its place:
#   SITUATION=decoy       another plug-in, whose URI sorts before Quorvel's
#   SITUATION=older-copy  an older Quorvel bundle with the same URI (what `make demo` leaves)
# Passes when the check passes and the binary it loaded lies inside BUNDLE.
# Arguments: HOST (quorvel-host), BUNDLE (the built Quorvel.lv2), WORK (a scratch folder).
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
set(user_lv2 "${WORK}/home/.lv2")
file(MAKE_DIRECTORY "${user_lv2}")

if(SITUATION STREQUAL "decoy")
    set(decoy "${user_lv2}/A-Decoy.lv2")
    file(WRITE "${decoy}/manifest.ttl" [=[
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<http://example.org/plugins/a-decoy>
	a lv2:Plugin ;
	lv2:binary <a-decoy.so> ;
	rdfs:seeAlso <a-decoy.ttl> .
]=])
    file(WRITE "${decoy}/a-decoy.ttl" [=[
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .

<http://example.org/plugins/a-decoy>
	a lv2:Plugin , lv2:DelayPlugin ;
	doap:name "A Decoy Delay" ;
	lv2:port [
		a lv2:InputPort , lv2:AudioPort ;
		lv2:index 0 ;
		lv2:symbol "in" ;
		lv2:name "In"
	] , [
		a lv2:OutputPort , lv2:AudioPort ;
		lv2:index 1 ;
		lv2:symbol "out" ;
		lv2:name "Out"
	] .
]=])
elseif(SITUATION STREQUAL "older-copy")
    file(COPY "${BUNDLE}/" DESTINATION "${user_lv2}/Quorvel.lv2")
else()
    message(FATAL_ERROR "unknown SITUATION '${SITUATION}'")
endif()

set(ENV{HOME} "${WORK}/home")
execute_process(COMMAND "${HOST}" check "${BUNDLE}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")

file(REAL_PATH "${BUNDLE}" bundle_path)
string(FIND "${output}" "binary ${bundle_path}/" at)
if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "with ${SITUATION} in ~/.lv2, quorvel-host did not check the build tree's bundle ${bundle_path} (exit ${result})")
endif()
file(REMOVE_RECURSE "${WORK}")
