# cmake -DPROGRAM=program -P run_program.cmake
# The guide's program passes only when it exits with 0 after printing its
# "exact round trip" line.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
if(NOT out MATCHES "(^|\n)exact round trip\n")
  message(FATAL_ERROR "${PROGRAM} did not print \"exact round trip\"")
endif()
