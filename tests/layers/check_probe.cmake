# Builds TARGET in BUILD_DIR. With HEADER empty the build must succeed; with
# HEADER set it must fail, and fail because HEADER cannot be found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(HEADER STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, yet it includes ${HEADER} across a layer")
elseif(NOT output MATCHES "${HEADER}: No such file or directory")
  message(FATAL_ERROR "${TARGET} failed for another reason than ${HEADER}:\n${output}")
endif()
