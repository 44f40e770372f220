# The manual page and the bash completion, checked on the build host: the page
# renders without a warning, and both cover every option of the parser's table.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
foreach(mode manpage completion)
  add_test(NAME docs_${mode}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_docs.sh ${mode} ${PROJECT_SOURCE_DIR})
endforeach()
