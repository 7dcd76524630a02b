# Runs a replay that must fail: it is to end with exit code 1 (not pass, not crash) and say why.
#   cmake -DREPLAY=<program> -DFOLDER=<corpus folder> -DEXPECTED=<regex> -P ExpectReplayFailure.cmake
execute_process(COMMAND ${REPLAY} ${FOLDER} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "the replay of ${FOLDER} ended with \"${result}\", not 1:\n${errors}")
endif()
if(NOT errors MATCHES "${EXPECTED}")
  message(FATAL_ERROR "the replay of ${FOLDER} failed without saying \"${EXPECTED}\":\n${errors}")
endif()
