# Run by CPack on the staged files: strip the programs as Debian's own packages are
# stripped, which also drops the compiler's .comment section that a plain strip keeps.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program IN LISTS programs)
  if(IS_SYMLINK ${program})
    continue() # strip would put a copy in the link's place
  endif()
  execute_process(COMMAND ${CPACK_PELMORA_STRIP} --remove-section=.comment
                          --remove-section=.note ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
