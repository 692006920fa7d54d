# Runs kestov-extract once (under Wine in the cross build) and checks its exit code, a text in
# its output and optionally the content of one extracted file.
# -DEXE= -DEMULATOR= -DARGS=a;b -DEXPECT_CODE= [-DEXPECT_TEXT=] [-DCHECK_FILE= -DCHECK_TEXT=]
separate_arguments(ARGS)
execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGS}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT code STREQUAL EXPECT_CODE)
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECT_CODE}\n${out}\n${err}")
endif()
if(DEFINED EXPECT_TEXT)
  string(FIND "${out}${err}" "${EXPECT_TEXT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${EXPECT_TEXT}\" in the output:\n${out}\n${err}")
  endif()
endif()
if(DEFINED CHECK_FILE)
  file(READ ${CHECK_FILE} content)
  if(NOT content STREQUAL CHECK_TEXT)
    message(FATAL_ERROR "${CHECK_FILE} holds \"${content}\"")
  endif()
endif()
