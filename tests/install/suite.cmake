# The installed tree serves a program outside this one (on the build host).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
if(TAVRIK_SANITIZE)
  set(consumer_flags "-fsanitize=address,undefined")
else()
  set(consumer_flags "")
endif()
add_test(NAME install_tree
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${CMAKE_CXX_COMPILER} "${consumer_flags}")
