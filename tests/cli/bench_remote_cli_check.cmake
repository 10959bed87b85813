# Checks "tavrix-cli bench remote" end to end: usage errors, a table for a short typing case, and a
# JSON line for a static screen, whose paints after the first picture upload nothing at all.
# Variables: CLI (the program), EMULATOR (empty, or the command that runs it), WORK (scratch folder).

include(${CMAKE_CURRENT_LIST_DIR}/../support/cli_check.cmake)

run_cli(bench remote --help)
expect_rc("help" 0)
expect_has("help" "${OUT}" "--window WxH")

foreach(bad "--bogus" "--seconds;0" "--size;10x10" "--workload;spin" "--window;100x100" "--window")
  run_cli(bench remote ${bad})
  expect_rc("usage ${bad}" 2)
endforeach()

run_cli(bench remote --seconds 1 --size 640x480 --workload typing)
expect_rc("typing" 0)
expect_has("typing" "${OUT}" "bench remote: 640x480 typing, window 1280x800, 1 s of paints every 16 ms\n")
expect_has("typing" "${OUT}" "paints   ms mean")

run_cli(bench remote --seconds 1 --size 640x480 --workload static --full-screen --json)
expect_rc("static" 0)
expect_has("static" "${OUT}" "{\"size\":\"640x480\",\"workload\":\"static\",\"window\":\"1280x800\",\"fullScreen\":true,")
expect_has("static" "${OUT}" "\"kbMean\":0.0,\"kbMax\":0.0,")

finish_checks()
