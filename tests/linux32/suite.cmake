# The 32-bit Linux build's tool against the host's own build on every icon:
# listings and every output file byte for byte.
if(NOT CMAKE_CROSSCOMPILING OR WIN32 OR NOT TAVRIK_HOST_TOOL)
  return()
endif()
add_test(NAME linux32_matches_host
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/compare_outputs.sh ${TAVRIK_HOST_TOOL}
          "${tavrik_emulator}" $<TARGET_FILE:tavrik_tool>
          ${PROJECT_SOURCE_DIR}/examples ${TAVRIK_CORPUS_DIR}/ico)
