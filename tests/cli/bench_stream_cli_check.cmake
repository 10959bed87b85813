# Checks "tavrix-cli bench stream" end to end: usage errors, table rows for a short static case in
# both protocols, each in clear text and encrypted, and JSON lines for a short encrypted typing case
# whose markers came through in both protocols (latency figures present), and a scroll whose
# capture reports no moves.
# Variables: CLI (the program), EMULATOR (empty, or the command that runs it), WORK (scratch folder).

include(${CMAKE_CURRENT_LIST_DIR}/../support/cli_check.cmake)

run_cli(bench stream --help)
expect_rc("help" 0)
expect_has("help" "${OUT}" "--workloads LIST")
expect_has("help" "${OUT}" "--protocol LIST")

foreach(bad "--bogus" "--seconds;0" "--fps;76" "--sizes;100x100" "--workloads;spin" "--jpeg;bogus" "--jpeg"
            "--security;none" "--security" "--protocol;vnc" "--viewers;0" "--viewers;17")
  run_cli(bench stream ${bad})
  expect_rc("usage ${bad}" 2)
endforeach()

run_cli(bench stream --seconds 1 --sizes 1080p --workloads static)
expect_rc("static" 0)
expect_has("static" "${OUT}" "lat med lat p95 lvl\n")
expect_has("static" "${OUT}" "\n1920x1080  static   classic  plain    0.0        0        -")
expect_has("static" "${OUT}" "\n1920x1080  static   classic  enc      0.0        0        -")
expect_has("static" "${OUT}" "\n1920x1080  static   extended plain    0.0        0        -")
expect_has("static" "${OUT}" "\n1920x1080  static   extended enc      0.0        0        -")

run_cli(bench stream --seconds 1 --sizes 640x480 --workloads typing --json --security encrypted)
expect_rc("typing" 0)
expect_has("typing" "${OUT}" "{\"size\":\"640x480\",\"workload\":\"typing\",\"protocol\":\"classic\",\"encrypted\":true,")
expect_has("typing" "${OUT}" "{\"size\":\"640x480\",\"workload\":\"typing\",\"protocol\":\"extended\",\"encrypted\":true,")
expect_lacks("typing" "${OUT}" "\"encrypted\":false")
expect_lacks("typing" "${OUT}" "\"latencyMedianMs\":null")
expect_lacks("typing" "${OUT}" "\"hostCpuMsPerFrame\":null")
expect_lacks("typing" "${OUT}" "\"latencySamples\":0,")

run_cli(bench stream --seconds 1 --sizes 640x480 --workloads scroll --protocol extended --security plain --no-moves)
expect_rc("scroll without moves" 0)
expect_has("scroll without moves" "${OUT}" ", scroll without moves\n")
expect_has("scroll without moves" "${OUT}" "\n640x480    scroll   extended plain ")

finish_checks()
